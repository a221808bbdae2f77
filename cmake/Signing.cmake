# Signing the Windows programs and the installer with the vendor's code-signing certificate (osslsigncode,
# SHA-256). Without a certificate nothing is signed.
set(KUNDREGISTRERING_SIGNING_CERTIFICATE "" CACHE FILEPATH
    "PKCS#12 file of the vendor's code-signing certificate; its password in the environment variable KUNDREGISTRERING_SIGNING_PASSWORD at build time")
set(KUNDREGISTRERING_TIMESTAMP_URL "" CACHE STRING "Time-stamp server that signatures are stamped by (optional)")
set(KUNDREGISTRERING_SIGN ${PROJECT_SOURCE_DIR}/packaging/windows/sign)

# Signs `target`'s file each time it is linked.
function(sign_after_build target)
  if(KUNDREGISTRERING_SIGNING_CERTIFICATE)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${KUNDREGISTRERING_SIGN} ${KUNDREGISTRERING_SIGNING_CERTIFICATE} $<TARGET_FILE:${target}>
              ${KUNDREGISTRERING_TIMESTAMP_URL}
      VERBATIM)
  endif()
endfunction()
