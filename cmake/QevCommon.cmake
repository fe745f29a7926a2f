# Warnings and sanitizers shared by every target of the project.
add_compile_options(-Wall -Wextra)

if(QEV_SANITIZE)
  set(QEV_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${QEV_SANITIZER_FLAGS})
  add_link_options(${QEV_SANITIZER_FLAGS})
  add_compile_definitions(QEV_SANITIZERS="address,undefined")
  message(STATUS "qev: sanitizers on: ${QEV_SANITIZER_FLAGS}")
endif()

# Adds every *.cpp of a directory to a target, re-globbing when files appear.
function(qev_glob_sources out dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()
