# Joins the bundle fragments (lines of `KEY { "text" }`) into one root table.
set(_text "root:table {\n")
foreach(_part IN LISTS PARTS)
  file(READ ${_part} _body)
  string(APPEND _text "// ---- from ${_part}\n${_body}\n")
endforeach()
string(APPEND _text "}\n")
file(WRITE ${OUT}.tmp "${_text}")
file(RENAME ${OUT}.tmp ${OUT})
