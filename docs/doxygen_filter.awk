# SPDX-License-Identifier: MIT
# Doxygen reads the headers' plain comments as their documentation: the header's opening comment
# documents the file, a comment line before a declaration documents it, a comment after a
# declaration on its line documents that member. The headers keep the project's "//" style.
# Lines stay where they are, so that warnings name the header's own line numbers.

# Texts such as "@USERNAME@" and "@X" are the kit's, not Doxygen commands.
function Escaped(line) {
  gsub(/@/, "\\@", line)
  return line
}

# The licence line makes way for the file's documentation, which the opening comment gives.
FNR == 1 && /^\/\/ SPDX-License-Identifier/ { print "/// \\file"; next }
# "// @{" and "// @}" around declarations that share the comment before them.
/^[ \t]*\/\/ @[{}][ \t]*$/ { sub(/\/\/ @/, "///@"); print; next }
/^[ \t]*\/\// { sub(/\/\//, "///"); print Escaped($0); next }
/[;{}][ \t]+\/\/ / {
  i = index($0, "// ")
  print substr($0, 1, i - 1) "///< " Escaped(substr($0, i + 3))
  next
}
{ print }
