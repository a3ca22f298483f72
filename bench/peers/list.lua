-- One million entries appended to a table, then read back in order.
local t = {}
local i = 0
while i < 1000000 do
  t[#t + 1] = i
  i = i + 1
end
local s = 0
i = 1
while i <= 1000000 do
  s = s + t[i]
  i = i + 1
end
print(string.format("%.15g", s))
