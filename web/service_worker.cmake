# Writes the site's sw.js from web/service_worker.js: its list of the site's
# files (FILES, paths relative to SITE, joined by commas) and its version, a
# digest of them all.
# cmake -DSITE=... -DTEMPLATE=... -DFILES=a,b,... -P service_worker.cmake
cmake_minimum_required(VERSION 3.20)
string(REPLACE "," ";" FILES "${FILES}")
set(digests "")
set(listed "")
foreach(file IN LISTS FILES)
  file(SHA256 ${SITE}/${file} digest)
  string(APPEND digests "${file} ${digest}\n")
  string(APPEND listed "'${file}', ")
endforeach()
string(SHA256 version "${digests}")
string(SUBSTRING ${version} 0 16 version)
file(READ ${TEMPLATE} text)
string(REPLACE "SITE_VERSION" ${version} text "${text}")
string(REPLACE "/* SITE_FILES */" "${listed}" text "${text}")
file(WRITE ${SITE}/sw.js.new "${text}")
file(COPY_FILE ${SITE}/sw.js.new ${SITE}/sw.js ONLY_IF_DIFFERENT)
file(REMOVE ${SITE}/sw.js.new)
