# Writes build_info.cpp: the short git revision (with "-dirty" when tracked files have local
# changes) and the build moment in UTC. Outside a git checkout: "dev" and the epoch.
set(version "dev")
set(build_time "1970-01-01T00:00:00Z")
execute_process(COMMAND git -C ${SOURCE_DIR} rev-parse --short HEAD
  OUTPUT_VARIABLE revision RESULT_VARIABLE rev_status
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(rev_status EQUAL 0 AND revision)
  set(version "${revision}")
  execute_process(COMMAND git -C ${SOURCE_DIR} status --porcelain --untracked-files=no
    OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(changes)
    string(APPEND version "-dirty")
  endif()
  string(TIMESTAMP build_time "%Y-%m-%dT%H:%M:%SZ" UTC)
endif()
set(content "#include \"core/build_info.h\"

namespace skribel {
std::string_view buildVersion() { return \"${version}\"; }
std::string_view buildTime() { return \"${build_time}\"; }
}  // namespace skribel
")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} previous)
endif()
if(NOT "${previous}" STREQUAL "${content}")
  file(WRITE ${OUTPUT} "${content}")
endif()
