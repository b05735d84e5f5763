# The board's side of duskwork --serve needs one DOS program, NIGHTWT.COM
# (night.bat's one-second wait, dist/nightwt.asm), and the emulator tests two
# more: SCREEN.COM (tests/dos/screendump.asm), which saves what the text
# screen shows, and NODEPOST.COM (tests/dos/NODEPOST.ASM), a node that posts
# a message while a night runs. Both are assembled with nasm into <build>/dos/ where nasm is
# installed; without it the package ships the source alone and the emulator
# tests of the bridge skip.
find_program(QUARNELL_NASM nasm)
set(QUARNELL_DOS_DIR ${CMAKE_BINARY_DIR}/dos)
if(QUARNELL_NASM)
  set(dos_programs)
  foreach(pair "NIGHTWT.COM=dist/nightwt.asm" "SCREEN.COM=tests/dos/screendump.asm" "NODEPOST.COM=tests/dos/NODEPOST.ASM")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 program)
    list(GET pair 1 source)
    add_custom_command(
      OUTPUT ${QUARNELL_DOS_DIR}/${program}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${QUARNELL_DOS_DIR}
      COMMAND ${QUARNELL_NASM} -f bin -o ${QUARNELL_DOS_DIR}/${program} ${CMAKE_SOURCE_DIR}/${source}
      DEPENDS ${CMAKE_SOURCE_DIR}/${source}
      COMMENT "Assembling ${program}")
    list(APPEND dos_programs ${QUARNELL_DOS_DIR}/${program})
  endforeach()
  add_custom_target(dos_programs ALL DEPENDS ${dos_programs})
endif()
