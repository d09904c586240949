# cmake -DLIBRARY=<file> -P write_digest.cmake: writes "<file>.md5", one line in the form
# "<32 hex digits>  <file name>".
file(MD5 "${LIBRARY}" digest)
get_filename_component(name "${LIBRARY}" NAME)
file(WRITE "${LIBRARY}.md5" "${digest}  ${name}\n")
