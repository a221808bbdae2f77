; The Windows installer. It puts the program into a folder the user chooses (a vendor installs it into the
; folder of their own software, where MORKEL.INI lives), adds a Start-menu shortcut that starts the program in
; that folder, and registers an uninstaller in the system's list of programs. /S installs and uninstalls
; silently; /D=<folder>, last on the command line, chooses the folder.
;   makensis -DPROGRAM=<kundregistrering.exe> -DICON=<kundregistrering.ico> -DVERSION=1.00 -DOUTFILE=<setup.exe>
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!include "MUI2.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kundregistrering"
; Distinct from whatever uninstaller the vendor's own software keeps in the same folder.
!define UNINSTALLER "Kundregistrering-avinstallera.exe"

Name "Kundregistrering"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Kundregistrering"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"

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

Section
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "/oname=kundregistrering.exe" "${PROGRAM}"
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
