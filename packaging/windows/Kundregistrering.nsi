; The Windows installer, one for 64- and 32-bit Windows: it installs the 64-bit program on a 64-bit Windows and
; the 32-bit program on a 32-bit one, into that Windows' own Program Files folder unless the user chooses
; another (a vendor installs it into the folder of their own software, where MORKEL.INI lives). It adds a
; Start-menu shortcut that starts the program in that folder, and registers an uninstaller in the system's list
; of programs. /S installs and uninstalls silently; /D=<folder>, last on the command line, chooses the folder.
;   makensis -DPROGRAM64=<64-bit exe> -DPROGRAM32=<32-bit exe> -DICON=<kundregistrering.ico> -DVERSION=1.00
;            -DOUTFILE=<setup.exe> [-DSTUB=amd64-unicode] [-DSIGN=<command signing %1>]
; The installer itself is a 32-bit program, so that it starts on both; STUB changes that only for trying it
; where no 32-bit program runs.
Unicode true
!ifdef STUB
  Target ${STUB}
!else
  Target x86-unicode
!endif
!ifdef SIGN
  ; The uninstaller is signed as it is written into the installer, the installer once it is made.
  !uninstfinalize '${SIGN}' = 0
  !finalize '${SIGN}' = 0
!endif
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kundregistrering"
; Distinct from whatever uninstaller the vendor's own software keeps in the same folder.
!define UNINSTALLER "Kundregistrering-avinstallera.exe"

Name "Kundregistrering"
OutFile "${OUTFILE}"
; The folder is chosen in .onInit, once the installer knows which Windows it runs on.

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Swedish"

VIProductVersion "${VERSION}.0.0"
VIFileVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=${LANG_SWEDISH} "ProductName" "Kundregistrering"
VIAddVersionKey /LANG=${LANG_SWEDISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SWEDISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SWEDISH} "FileDescription" "Installerar Kundregistrering"

; A 64-bit Windows keeps the program in its 64-bit Program Files folder and its uninstall entry in the
; registry's 64-bit view, as a 64-bit program's.
!macro UseTheWindowsView
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
!macroend

Function .onInit
  !insertmacro UseTheWindowsView
  ${If} $INSTDIR == ""
    ReadRegStr $INSTDIR HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${EndIf}
  ${If} $INSTDIR == ""
    ${If} ${RunningX64}
      StrCpy $INSTDIR "$PROGRAMFILES64\Kundregistrering"
    ${Else}
      StrCpy $INSTDIR "$PROGRAMFILES\Kundregistrering"
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  !insertmacro UseTheWindowsView
FunctionEnd

Section
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  ${If} ${RunningX64}
    File "/oname=kundregistrering.exe" "${PROGRAM64}"
  ${Else}
    File "/oname=kundregistrering.exe" "${PROGRAM32}"
  ${EndIf}
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ; A shortcut's working folder is the output path at its creation: the install folder.
  CreateShortcut "$SMPROGRAMS\Kundregistrering.lnk" "$INSTDIR\kundregistrering.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Kundregistrering"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kundregistrering.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Kundregistrering.lnk"
  Delete "$INSTDIR\kundregistrering.exe"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: the vendor's folder, with MORKEL.INI, stays.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
