i = 0
s = 0.0
while i < 10000000:
    s = s + i * 2
    i = i + 1
print(repr(s))
