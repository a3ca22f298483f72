-- The idiomatic way to build a long string in Lua: a table of pieces, joined once.
local parts = {}
local i = 0
while i < 1000000 do
  parts[#parts + 1] = "ab"
  i = i + 1
end
print(#table.concat(parts))
