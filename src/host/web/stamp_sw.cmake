# Writes the page's service worker from its template: the list of the page's files to keep
# offline, and a version that is the digest of them all, so that any change to any file is
# a new service worker, which the browser installs on the next visit.
#   cmake -DOUT=DIR -DFILES=a,b,c -DTEMPLATE=sw.js -P stamp_sw.cmake
string(REPLACE "," ";" files "${FILES}")
set(digests "")
set(QUASTRELL_PAGE_FILES "'./'")
foreach(f ${files})
  file(SHA256 ${OUT}/${f} digest)
  string(APPEND digests "${f} ${digest}\n")
  string(APPEND QUASTRELL_PAGE_FILES ", '${f}'")
endforeach()
string(SHA256 version "${digests}")
string(SUBSTRING "${version}" 0 16 QUASTRELL_PAGE_VERSION)
configure_file(${TEMPLATE} ${OUT}/sw.js @ONLY)
# configure_file leaves an unchanged file as it was: touched, it is newer than the files it
# stamps, and the build does not stamp it again.
file(TOUCH ${OUT}/sw.js)
