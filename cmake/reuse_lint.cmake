# reuse lint over the source tree: cmake -DREUSE=... -DSOURCE=... -DWORK=... -P reuse_lint.cmake
# In a git checkout reuse skips what git ignores (the build folders among them). A tree without
# git (a tarball, or a checkout on a machine with no git program) is linted as a copy without
# the build folders and the repository, so that their files are not taken for the project's.
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE} rev-parse --is-inside-work-tree
    RESULT_VARIABLE not_git OUTPUT_QUIET ERROR_QUIET)
else()
  set(not_git 1)
endif()
set(root ${SOURCE})
if(not_git)
  set(root ${WORK}/reuse-tree)
  file(REMOVE_RECURSE ${root})
  file(COPY ${SOURCE}/ DESTINATION ${root}
    REGEX "/(build[^/]*|out|\\.git|__pycache__)$" EXCLUDE)
endif()
execute_process(COMMAND ${REUSE} --root ${root} lint RESULT_VARIABLE failed)
if(not_git)
  file(REMOVE_RECURSE ${root})
endif()
if(failed)
  message(FATAL_ERROR "reuse lint found files without their copyright and licence")
endif()
