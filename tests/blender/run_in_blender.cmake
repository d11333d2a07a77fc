# Runs one file of the add-on's tests with pytest inside Blender, headless, from empty user folders (an
# add-on left installed by an earlier run would prove nothing), so nothing reaches the real home.
# cmake -DBLENDER=... -DRENDERER=... -DADDON_ZIP=... -DTEST_FILE=... -DWORK=... [-DGUI=ON] -P run_in_blender.cmake
# GUI runs TEST_FILE as a script in Blender's window on a virtual display (software OpenGL), with
# simulated input; otherwise TEST_FILE is a pytest file run in Blender without a window.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/tmp)
set(ENV{RIPPLESMITH_RENDER} ${RENDERER})
set(ENV{RIPPLESMITH_ADDON_ZIP} ${ADDON_ZIP})
set(ENV{BLENDER_USER_SCRIPTS} ${WORK}/user/scripts)
set(ENV{BLENDER_USER_CONFIG} ${WORK}/user/config)
set(ENV{TMPDIR} ${WORK}/tmp)
set(ENV{PYTHONDONTWRITEBYTECODE} 1)  # the source folder stays as checked out
get_filename_component(here ${CMAKE_SCRIPT_MODE_FILE} DIRECTORY)
if(GUI)
  execute_process(
    COMMAND xvfb-run -a -s "-screen 0 1280x800x24"
            ${BLENDER} --factory-startup --enable-event-simulate --python-exit-code 1 --python ${TEST_FILE}
    RESULT_VARIABLE status)
else()
  execute_process(
    COMMAND ${BLENDER} -b --factory-startup --python-exit-code 1 --python ${here}/run_pytest.py --
            ${TEST_FILE} --basetemp=${WORK}/pytest
    RESULT_VARIABLE status)
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Blender ended with ${status}")
endif()
