# One million entries appended to a list, then read back in order.
t = []
i = 0
while i < 1000000:
    t.append(float(i))
    i = i + 1
s = 0.0
i = 0
while i < 1000000:
    s = s + t[i]
    i = i + 1
print("%.15g" % s)
