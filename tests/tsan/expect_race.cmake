# Runs the canary in one mode and checks what the race checker made of it.
#   -DCANARY=<path> -DMODE=<mode> -DRACE=<function name, or empty for a clean run>
execute_process(COMMAND "${CANARY}" "${MODE}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCH "WARNING: ThreadSanitizer: data race" reported "${err}")
if(RACE)
  # 66 is the checker's own exit code for a run with reports.
  if(NOT rc EQUAL 66 OR NOT reported OR NOT err MATCHES "${RACE}")
    message(FATAL_ERROR "the deliberate race in ${RACE} (${MODE}) went unreported "
                        "(exit ${rc}):\n${err}")
  endif()
elseif(NOT rc EQUAL 0 OR reported)
  message(FATAL_ERROR "the ordered run (${MODE}) was reported (exit ${rc}):\n${err}")
endif()
