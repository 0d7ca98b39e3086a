# Writes build_info.cpp: the short git revision (with "-dirty" when tracked files have local
# changes) and the build moment in UTC. Outside a git checkout: "dev" and the epoch.
#
# Writes package_version.txt too, the Debian package's version, which ends in the program's
# version so that the two agree: PROJECT_VERSION~git<commit time>.<revision>[-dirty], such as
# 0.1.0~git20261217092653.1a2b3c4. The revision alone starts with a letter as often as not and
# does not sort; the commit time in UTC before it makes later commits later packages, and the
# "~" sorts the snapshot before the release of PROJECT_VERSION. With local changes "-dirty"
# becomes the Debian revision. Outside git: PROJECT_VERSION~dev.
set(version "dev")
set(package_version "${PROJECT_VERSION}~dev")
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
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env TZ=UTC
            git -C ${SOURCE_DIR} log -1 --format=%cd --date=format-local:%Y%m%d%H%M%S HEAD
    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(package_version "${PROJECT_VERSION}~git${commit_time}.${version}")
  string(TIMESTAMP build_time "%Y-%m-%dT%H:%M:%SZ" UTC)
endif()

# Rewritten only when the text changes, so that an unchanged stamp rebuilds nothing.
function(write_if_changed path content)
  if(EXISTS ${path})
    file(READ ${path} previous)
  endif()
  if(NOT "${previous}" STREQUAL "${content}")
    file(WRITE ${path} "${content}")
  endif()
endfunction()

write_if_changed(${OUTPUT} "#include \"core/build_info.h\"

namespace skribel {
std::string_view buildVersion() { return \"${version}\"; }
std::string_view buildTime() { return \"${build_time}\"; }
}  // namespace skribel
")
write_if_changed(${PACKAGE_VERSION_OUTPUT} "${package_version}\n")
if(RC_HEADER_OUTPUT)
  # The Windows version resource: the version as numbers and text, the revision, as -version
  # prints it, for the product's version, and who makes it.
  string(REPLACE "." "," version_numbers "${PROJECT_VERSION}")
  write_if_changed(${RC_HEADER_OUTPUT} "#define SKRIBEL_VERSION_NUMBERS ${version_numbers},0
#define SKRIBEL_VERSION_TEXT \"${PROJECT_VERSION}\"
#define SKRIBEL_REVISION_TEXT \"${version}\"
#define SKRIBEL_VENDOR_TEXT \"${VENDOR}\"
")
endif()
