# The idiomatic way to build a long string in Python: a list of pieces, joined once.
parts = []
i = 0
while i < 1000000:
    parts.append("ab")
    i = i + 1
print(len("".join(parts)))
