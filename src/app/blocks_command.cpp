// `velmo blocks`: the block editor from the installed files, served to the browser from
// 127.0.0.1 only, with the web build of the engine beside it for building and playing.
// The server answers GET and HEAD for files under its two folders and nothing else: no
// path outside them, no listing, and only requests addressed to 127.0.0.1 or localhost
// (so that a web page elsewhere cannot reach it through a name that points here).
#include "app/commands.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velmo {
namespace {

int usage_error(const char* command, const std::string& msg) {
  std::fprintf(stderr, "velmo: %s\nTry 'velmo %s --help' for more information.\n", msg.c_str(), command);
  return 2;
}

// stat follows links, so a link to a regular file counts as one, while a folder, a device or a
// missing path does not.
bool is_file(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
// The absolute path with links and ".." resolved, or an empty string when the path does not exist
// or cannot be resolved. answer depends on this form to compare folders by prefix.
std::string real(const std::string& p) {
  char buf[PATH_MAX];
  return ::realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}
std::string exe_dir() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string p(buf, size_t(n));
  return p.substr(0, p.rfind('/'));
}

// The editor: installed beside the engine's page (share/velmo/web/editor), or in the source
// tree of a build that was not installed.
struct Folders {
  // Both are resolved by real() and have no trailing slash. An empty editor stops the command; an
  // empty page only means that nothing outside /editor/ is served.
  std::string editor, page;
};
// Candidates are tried in order: the --editor folder, VELMO_BLOCKS_DIR, the installed folder, then
// the source tree. One that lacks either the page or Blockly is passed over, so the first complete
// folder wins.
Folders find_folders(const std::string& given) {
  Folders f;
  std::vector<std::string> editors;
  if (!given.empty()) editors.push_back(given);
  if (const char* e = std::getenv("VELMO_BLOCKS_DIR")) editors.push_back(e);
  editors.push_back(exe_dir() + "/../share/velmo/web/editor");
#ifdef VELMO_SOURCE_DIR
  editors.push_back(VELMO_SOURCE_DIR "/web/editor");
#endif
  for (const std::string& e : editors) {
    if (is_file(e + "/index.html") && is_file(e + "/node_modules/blockly/blockly_compressed.js")) {
      f.editor = real(e);
      break;
    }
  }
  std::vector<std::string> pages = {f.editor + "/.."};
#ifdef VELMO_SOURCE_DIR
  pages.push_back(VELMO_SOURCE_DIR "/build/web");
#endif
  for (const std::string& p : pages) {
    // Without an editor the first candidate would be just "/..", so no page folder is accepted
    // then.
    if (!f.editor.empty() && is_file(p + "/velmo.js") && is_file(p + "/velmo.wasm")) {
      f.page = real(p);
      break;
    }
  }
  return f;
}

const char* content_type(const std::string& path) {
  static const struct { const char* ext; const char* type; } kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".svg", "image/svg+xml"},
      {".png", "image/png"},                 {".json", "application/json"},
      {".wasm", "application/wasm"},         {".ttf", "font/ttf"},
      {".cur", "image/x-icon"},              {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},                 {".ogg", "audio/ogg"},
      {".gif", "image/gif"},
  };
  for (const auto& t : kTypes) {
    const size_t n = std::strlen(t.ext);
    // The ending is compared with case, so "a.PNG" falls through to application/octet-stream, and
    // the nosniff header in reply tells the browser not to guess otherwise.
    if (path.size() >= n && path.compare(path.size() - n, n, t.ext) == 0) return t.type;
  }
  return "application/octet-stream";
}

// %XX decoded; false for a path that could leave its folder or names nothing plain.
bool clean_path(const std::string& raw, std::string& out) {
  out.clear();
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    // The query is cut before decoding, so only a literal '?' ends the path: "/a%3Fb?x=1" gives
    // "/a?b".
    if (c == '?' || c == '#') break;
    if (c == '%') {
      if (i + 2 >= raw.size()) return false;
      c = char(std::strtol(raw.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    }
    // Tested after decoding, so that %00 and %5C are caught too; a zero byte would cut the path
    // short in the C file calls. Digits that are not hex, as in "%zz", decode to zero and are
    // refused here as well.
    if (c == '\0' || c == '\\') return false;
    out += c;
  }
  if (out.empty() || out[0] != '/') return false;
  // The decoded text is what gets split, so "/%2e%2e/x" is refused like "/../x", while a name such
  // as "a..b" passes.
  std::istringstream parts(out);
  for (std::string part; std::getline(parts, part, '/');)
    if (part == ".." || part == ".") return false;
  return true;
}

void send_all(int fd, const std::string& s) {
  size_t at = 0;
  while (at < s.size()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a browser that hung
    // up into an error return; otherwise SIGPIPE would end the whole server.
    const ssize_t n = ::send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += size_t(n);
  }
}
// A HEAD request gets the same headers as GET, with the length of the body it would have had, but
// not the body itself.
void reply(int fd, int code, const char* what, const std::string& type, const std::string& body, bool head) {
  std::ostringstream h;
  h << "HTTP/1.1 " << code << ' ' << what << "\r\nContent-Type: " << type << "\r\nContent-Length: " << body.size()
    << "\r\nCache-Control: no-cache\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
  send_all(fd, h.str());
  if (!head) send_all(fd, body);
}

void answer(int fd, const Folders& f, int port) {
  std::string req;
  char buf[4096];
  // Reads until the blank line that ends the headers, or until about 16 KB have come. A client
  // that closes or stays silent past the receive timeout gets no reply.
  while (req.find("\r\n\r\n") == std::string::npos && req.size() < 16384) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    req.append(buf, size_t(n));
  }
  std::istringstream in(req);
  std::string method, target, version;
  in >> method >> target >> version;
  const bool head = method == "HEAD";
  if (method != "GET" && !head) return reply(fd, 405, "Method Not Allowed", "text/plain", "GET only\n", false);
  // The Host header must name this machine's loopback address.
  std::string host;
  for (std::string line; std::getline(in, line);) {
    // Header names are matched without regard to case, as HTTP requires.
    if (line.size() > 5 && strncasecmp(line.c_str(), "host:", 5) == 0) {
      host = line.substr(5);
      host.erase(0, host.find_first_not_of(" \t"));
      while (!host.empty() && (host.back() == '\r' || host.back() == ' ')) host.pop_back();
    }
  }
  const std::string p = ":" + std::to_string(port);
  if (host != "127.0.0.1" + p && host != "localhost" + p)
    return reply(fd, 403, "Forbidden", "text/plain", "this server answers 127.0.0.1 only\n", head);
  std::string path;
  if (!clean_path(target, path)) return reply(fd, 404, "Not Found", "text/plain", "not found\n", head);
  if (path == "/") {
    send_all(fd, "HTTP/1.1 302 Found\r\nLocation: /editor/index.html\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  std::string file;
  // Dropping the 7 characters of "/editor" keeps the slash: "/editor/a.js" becomes the editor
  // folder plus "/a.js".
  if (path.rfind("/editor/", 0) == 0) file = f.editor + path.substr(7);
  else if (!f.page.empty()) file = f.page + path;
  if (!file.empty() && file.back() == '/') file += "index.html";
  // The file, with links followed, must still lie in its folder; but the installed page's
  // faces and soundfont are links to the system's (Debian's font and soundfont packages).
  const std::string r = file.empty() ? "" : real(file);
  const std::string& root = path.rfind("/editor/", 0) == 0 ? f.editor : f.page;
  // The slash is part of the prefix, so that with a root of /x/editor a file in /x/editor2 does
  // not count as inside.
  const auto inside = [&](const std::string& folder) { return r.compare(0, folder.size() + 1, folder + "/") == 0; };
  const bool shared = (path.rfind("/fonts/", 0) == 0 && inside("/usr/share/fonts")) ||
                      (path.rfind("/music/", 0) == 0 && inside("/usr/share/sounds/sf2"));
  if (r.empty() || !is_file(r) || !(inside(root) || shared))
    return reply(fd, 404, "Not Found", "text/plain", "not found\n", head);
  // Read whole before sending, because the Content-Length header needs the size. The type comes
  // from the resolved name, not the requested one.
  std::ifstream s(r, std::ios::binary);
  std::ostringstream body;
  body << s.rdbuf();
  reply(fd, 200, "OK", content_type(r), body.str(), head);
}

void open_browser(const std::string& url) {
  // The child must never return into the server loop, so it leaves with _exit when xdg-open cannot
  // be started.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("xdg-open", "xdg-open", url.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) std::fprintf(stderr, "velmo: could not start xdg-open; open %s in a browser\n", url.c_str());
}

}  // namespace

int command_blocks(const std::vector<std::string>& args) {
  int port = 0;
  bool open = true;
  std::string dir;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--no-open") {
      open = false;
    } else if (args[i] == "--port" && i + 1 < args.size()) {
      char* end = nullptr;
      const long v = std::strtol(args[++i].c_str(), &end, 10);
      // end must reach the terminating zero, so "80x" is refused.
      if (*end || v < 0 || v > 65535) return usage_error("blocks", "--port needs a number from 0 to 65535");
      port = int(v);
    } else if (args[i] == "--editor" && i + 1 < args.size()) {
      dir = args[++i];
    } else {
      return usage_error("blocks", "unexpected argument '" + args[i] + "'");
    }
  }
  const Folders f = find_folders(dir);
  if (f.editor.empty()) {
    std::fprintf(stderr, "velmo: the block editor's files are not installed (share/velmo/web/editor)\n");
    return 1;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return std::perror("velmo: socket"), 1;
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    std::perror("velmo: cannot listen on 127.0.0.1");
    ::close(fd);
    return 1;
  }
  // With port 0 the system picks a free one; getsockname has put it in the address, and both the
  // URL and the Host check need the real number.
  port = ntohs(a.sin_port);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/editor/index.html";
  std::printf("The block editor is at %s\n", url.c_str());
  if (f.page.empty()) std::printf("(without the web build of the engine: the blocks work, building and playing do not)\n");
  std::printf("Press Ctrl+C to stop it.\n");
  // The serving loop does not end by itself, so a buffered address would stay unseen when the
  // output is a pipe.
  std::fflush(stdout);
  if (open) open_browser(url);
  for (;;) {
    const int c = ::accept(fd, nullptr, nullptr);
    if (c < 0) continue;
    // Connections are answered one at a time, so a silent one would hold up the rest; each recv
    // gives up after 5 seconds.
    timeval t{5, 0};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    answer(c, f, port);
    ::close(c);
    // Reap browsers started by xdg-open that have ended.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {}
  }
}

}  // namespace velmo
