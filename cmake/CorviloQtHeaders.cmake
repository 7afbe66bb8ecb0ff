# Precompiled Qt headers: parsing Qt's headers, Qt Test's above all, is most of the work of
# compiling a test, and much of compiling one of our sources without optimisation.
#
# corvilo_use_test_headers(<target>), after the target's target_link_libraries(): the
# target, which compiles with Qt Test, reuses a precompiled set of Qt's headers and Qt
# Test's.
# corvilo_use_program_headers(<target>): the same for a library of the programs, without
# Qt Test, in builds that do not run clang-tidy.
#
# There is one set for each combination of the Qt modules whose headers Qt's own headers
# switch on (QT_GUI_LIB, QT_WIDGETS_LIB, QT_NETWORK_LIB, and _REENTRANT). The target links exactly what it
# linked without the set, so that a test of the store alone still links no GUI library.
#
# GCC refuses a set made under other macro definitions or options (-Winvalid-pch, an error
# here), so a mismatch fails the build rather than going unnoticed. Hence everything the
# sets' headers look at is made the same for all tests: QT_TESTCASE_BUILDDIR is the folder
# that holds the test programs, QT_TESTCASE_SOURCEDIR the tests' source folder (both only
# steer QFINDTESTDATA).
#
# Only with GCC: clang checks every macro of the command line against the set's. Never
# where clang-tidy runs, as it is clang, reads no header GCC precompiled, and would parse
# the set's headers in full for every source instead.

# The Qt modules among <libraries> and everything they pass on to what links them: those
# whose macros a target that links <libraries> compiles with.
function(corvilo_qt_modules_linked out)
  set(pending ${ARGN})
  set(seen)
  set(modules)
  while(pending)
    list(POP_FRONT pending library)
    # Generator expressions (LINK_ONLY passes on no flag), CMake's folder markers, and the
    # files of libraries.
    if(library IN_LIST seen OR library MATCHES "^(\\$<|::@|/|-l)")
      continue()
    endif()
    list(APPEND seen ${library})
    if(library MATCHES "^Qt6?::(Gui|Widgets|Network|Test)$")
      list(APPEND modules ${CMAKE_MATCH_1})
    endif()
    if(NOT TARGET ${library})
      # Qt's modules pass on no flag but Qt Core's. Any other library this folder cannot
      # see into (an imported target of another folder, one not yet made) may: such a
      # target compiles without a set.
      if(library MATCHES "^Qt6?::")
        continue()
      endif()
      set(${out} "unknown" PARENT_SCOPE)
      return()
    endif()
    # -pthread defines _REENTRANT, which Qt's headers look at.
    get_target_property(options ${library} INTERFACE_COMPILE_OPTIONS)
    if(options MATCHES "-pthread")
      list(APPEND modules Threads)
    endif()
    get_target_property(passed_on ${library} INTERFACE_LINK_LIBRARIES)
    if(passed_on)
      list(APPEND pending ${passed_on})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES modules)
  list(SORT modules)
  set(${out} ${modules} PARENT_SCOPE)
endfunction()

function(corvilo_qt_header_set name modules)
  if(TARGET ${name})
    return()
  endif()
  set(headers
    <QByteArray> <QCoreApplication> <QDir> <QFile> <QFileInfo> <QList> <QObject> <QString>
    <QStringList> <QUrl>)
  set(libraries)
  foreach(module IN LISTS modules)
    if(NOT module STREQUAL "Threads")
      list(APPEND libraries Qt6::${module})
    endif()
  endforeach()
  if("Test" IN_LIST modules)
    list(APPEND headers
      <QElapsedTimer> <QProcess> <QSignalSpy> <QStandardPaths> <QTemporaryDir> <QTest> <QTimer>)
  endif()
  if("Gui" IN_LIST modules)
    list(APPEND headers <QKeyEvent>)
  endif()
  if("Widgets" IN_LIST modules)
    list(APPEND headers
      <QAction> <QApplication> <QLabel> <QLineEdit> <QMessageBox> <QPlainTextEdit>
      <QPushButton> <QWidget>)
    if("Test" IN_LIST modules)
      list(APPEND headers <QTableView>)
    endif()
  endif()
  if("Network" IN_LIST modules AND "Test" IN_LIST modules)
    list(APPEND headers <QTcpServer> <QTcpSocket>)
  endif()
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/QtHeaders.cpp)
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_link_libraries(${name} PRIVATE Qt6::Core ${libraries})
  target_precompile_headers(${name} PRIVATE ${headers})
  if("Threads" IN_LIST modules)
    target_compile_options(${name} PRIVATE -pthread)
  endif()
  if("Test" IN_LIST modules)
    corvilo_same_test_macros(${name})
  endif()
endfunction()

function(corvilo_same_test_macros target)
  set_target_properties(${target} PROPERTIES QT_TESTCASE_BUILDDIR ${CMAKE_BINARY_DIR}/tests)
  # Qt's own definition names the folder the target is made in; options come after
  # definitions on the command line, so these replace it.
  target_compile_options(${target} PRIVATE -UQT_TESTCASE_SOURCEDIR
                         "-DQT_TESTCASE_SOURCEDIR=\"${PROJECT_SOURCE_DIR}/tests\"")
endfunction()

function(corvilo_use_qt_headers target kind)
  if(CMAKE_CXX_CLANG_TIDY OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  get_target_property(libraries ${target} LINK_LIBRARIES)
  corvilo_qt_modules_linked(modules ${libraries})
  if(modules STREQUAL "unknown")
    return()
  endif()
  if(kind STREQUAL "test")
    if(NOT "Test" IN_LIST modules)
      message(FATAL_ERROR "${target} does not compile with Qt Test")
    endif()
    corvilo_same_test_macros(${target})
  else()
    list(REMOVE_ITEM modules Test)
  endif()
  set(name_parts corvilo_qt_headers Core ${modules})
  list(JOIN name_parts "_" header_set)
  corvilo_qt_header_set(${header_set} "${modules}")
  target_precompile_headers(${target} REUSE_FROM ${header_set})
endfunction()

function(corvilo_use_test_headers target)
  corvilo_use_qt_headers(${target} test)
endfunction()

function(corvilo_use_program_headers target)
  corvilo_use_qt_headers(${target} program)
endfunction()
