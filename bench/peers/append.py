t = ""
i = 0
while i < 1000000:
    t = t + "ab"
    i = i + 1
print(len(t))
