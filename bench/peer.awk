# The converter a user might write in awk instead of running quelt, for
# the benchmark to measure quelt against: right on well-formed scripts
# (comments, blank lines, request lines), with none of quelt's checks,
# messages or reading in pieces.
#
#   awk -f bench/peer.awk IN >OUT
BEGIN {
  rule = "##############################################################################"
  side = "#                                                                            #"
  print rule
  print side
  print "#                          This file converted with quelt                    #"
  print side
  print rule
  print ""
}

# Comments and blank lines are copied; an empty line comes out doubled, as
# the old converter left it.
/^[ \t]*(#|$)/ {
  print
  if ($0 == "")
    print ""
  next
}

{
  kind = toupper($2)
  if (kind != "GET" && kind != "GET_KEEP_ALIVE" && kind != "SSL_GET" &&
      kind != "SSL_GET_KEEP_ALIVE") {
    printf "%s:%d: unknown request kind %s\n", FILENAME, FNR, $2 >"/dev/stderr"
    exit 1
  }
  for (i = 3; i <= NF && i <= 102; i++) {
    print "NEW TRANSACTION"
    print "    classId = " int($1)
    print "    NEW REQUEST HTTP"
    print "        Verb = \"GET\""
    if (kind ~ /^SSL_/)
      print "        SSL = TRUE"
    if (kind ~ /KEEP_ALIVE$/)
      print "        KeepAlive = TRUE"
    print "        URL = \"" $i "\""
  }
}
