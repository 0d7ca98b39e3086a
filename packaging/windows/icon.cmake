# The program's icon, SKRIBEL_WINDOWS_ICON: the drawing of packaging/skribel-companion.svg at
# the sizes Windows asks for at every scale, rendered with rsvg-convert (as the Linux build
# renders its sizes) and written into one .ico by make_icon.py. The small sizes, where the full
# drawing would blur, have drawings of their own on their pixel grid (packaging/windows/icon).
find_program(RSVG_CONVERT rsvg-convert REQUIRED)  # Debian: librsvg2-bin; MSYS2: librsvg
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# Cached, for the installer's folder too.
set(SKRIBEL_WINDOWS_ICON ${CMAKE_BINARY_DIR}/generated/skribel-companion.ico
  CACHE INTERNAL "The program's icon, which its resources and the installer hold")
set(icon_folder ${CMAKE_BINARY_DIR}/generated/icon)
file(MAKE_DIRECTORY ${icon_folder})
set(icon_renderings "")
set(icon_drawings "")
set(icon_commands "")
foreach(size 16 20 24 32 40 48 64 256)
  set(drawing ${PROJECT_SOURCE_DIR}/packaging/windows/icon/skribel-companion-${size}.svg)
  if(NOT EXISTS ${drawing})
    set(drawing ${PROJECT_SOURCE_DIR}/packaging/skribel-companion.svg)
  endif()
  set(rendering ${icon_folder}/skribel-companion-${size}.png)
  list(APPEND icon_commands COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${rendering} ${drawing})
  list(APPEND icon_renderings ${rendering})
  list(APPEND icon_drawings ${drawing})
endforeach()
list(REMOVE_DUPLICATES icon_drawings)
add_custom_command(OUTPUT ${SKRIBEL_WINDOWS_ICON}
  ${icon_commands}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/windows/make_icon.py
          ${SKRIBEL_WINDOWS_ICON} ${icon_renderings}
  DEPENDS ${icon_drawings} ${PROJECT_SOURCE_DIR}/packaging/windows/make_icon.py
  BYPRODUCTS ${icon_renderings}
  COMMENT "Rendering the program's icon"
  VERBATIM)
