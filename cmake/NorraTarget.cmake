# Flags for the project's own targets only (third-party code gets none of them).
#
# Every text the program handles is GBK. Sources are UTF-8; GB18030 as the
# execution charset turns each Chinese literal into exactly its GBK bytes.
# Plain GBK would do the same for our literals but breaks <chrono>, whose
# literals use characters that GBK lacks.
function(norra_target_defaults target)
  # C and C++ only: the resource compiler of the Windows build takes none.
  target_compile_options(${target} PRIVATE
    "$<$<COMPILE_LANGUAGE:C,CXX>:-finput-charset=UTF-8;-fexec-charset=GB18030;-Wall;-Wextra;-Werror>")
  target_compile_features(${target} PUBLIC cxx_std_20)
  if(WIN32)
    # Unicode W functions everywhere; no min/max macros leaking into std code.
    target_compile_definitions(${target} PRIVATE UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
  endif()
endfunction()

# Windows executables carry their runtime (libgcc, libstdc++, winpthread) so
# that no DLL has to sit beside them.
function(norra_executable_defaults target)
  norra_target_defaults(${target})
  if(WIN32)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
endfunction()
