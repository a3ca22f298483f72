i = 0
s = 0.0
while i < 10000000:
    s = s + i * 2 - 1
    i = i + 1
print("%.15g" % s)
