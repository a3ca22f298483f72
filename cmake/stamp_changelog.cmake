# Fills the date into the Debian changelog at packaging time.
string(TIMESTAMP VELMO_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${IN} ${OUT} @ONLY)
