# Runs one file of the add-on's tests with pytest inside Blender, headless, from empty user folders (an
# add-on left installed by an earlier run would prove nothing), so nothing reaches the real home.
# cmake -DBLENDER=... -DRENDERER=... -DADDON_ZIP=... -DTEST_FILE=... -DWORK=... -P run_in_blender.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/tmp)
set(ENV{RIPPLESMITH_RENDER} ${RENDERER})
set(ENV{RIPPLESMITH_ADDON_ZIP} ${ADDON_ZIP})
set(ENV{BLENDER_USER_SCRIPTS} ${WORK}/user/scripts)
set(ENV{BLENDER_USER_CONFIG} ${WORK}/user/config)
set(ENV{TMPDIR} ${WORK}/tmp)
set(ENV{PYTHONDONTWRITEBYTECODE} 1)  # the source folder stays as checked out
get_filename_component(here ${CMAKE_SCRIPT_MODE_FILE} DIRECTORY)
execute_process(
  COMMAND ${BLENDER} -b --factory-startup --python-exit-code 1 --python ${here}/run_pytest.py --
          ${TEST_FILE} --basetemp=${WORK}/pytest
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Blender ended with ${status}")
endif()
