; Kestrova Cloud - per-user Windows installer (NSIS 3).
;
; Built on Linux by scripts/build-windows:
;   makensis -V2 -DVERSION=2.4.0 -DSRCDIR=/abs/path/to/portable/folder \
;            -DOUTFILE=/abs/path/to/KestrovaCloud-2.4.0-setup.exe packaging/windows/installer.nsi
;
; SRCDIR is the portable program folder; everything in it is installed.
; Both paths absolute: makensis works in this script's folder.
; Command-line switches of the setup exe, besides NSIS's own /S and /D=:
;   /STARTWITHWINDOWS     tick "Start with Windows" (for silent installs)
;   /NOSTARTWITHWINDOWS   untick it, also when an earlier install had it on
;
; Clinic PCs rarely give staff administrator rights, so everything goes under
; the user's profile and HKCU and the installer never asks for elevation.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true
; With a code-signing certificate the build passes the command that signs a
; file (%1): the uninstaller is signed before it is packed into the setup.
!ifdef SIGN_UNINSTALLER
  !uninstfinalize `${SIGN_UNINSTALLER}` = 0
!endif

!ifndef VERSION
  !error "Pass -DVERSION=x.y.z -DSRCDIR=<portable folder> -DOUTFILE=<setup exe>"
!endif
!ifndef SRCDIR
  !error "Pass -DSRCDIR=<portable folder> (the folder holding kestrova-cloud.exe)"
!endif
!ifndef OUTFILE
  !error "Pass -DOUTFILE=<path of the setup exe to write>"
!endif

!define APPNAME "Kestrova Cloud"
!define APPEXE "kestrova-cloud.exe"
!define PUBLISHER "Kestrova"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KestrovaCloud"
!define RUNKEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The program writes audit_log.csv, settings.json and last_label.png beside its
; exe. They are the clinic's records, not ours: the installer never overwrites
; them and the uninstaller never deletes them.

Name "${APPNAME}"
OutFile "${OUTFILE}"
; The program keeps its data beside the exe, so the folder must stay writable
; by the user: the per-user Programs folder, never Program Files.
InstallDir "$LOCALAPPDATA\Programs\${APPNAME}"
; An upgrade goes where the last install went, where the audit log already is.
InstallDirRegKey HKCU "${UNINSTKEY}" "InstallLocation"
BrandingText "${APPNAME} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

; Version resource: Windows wants four numbers; a suffix such as -rc1 is dropped.
!searchparse /noerrors "${VERSION}" "" VER_MAJOR "." VER_MINOR "." VER_PATCH
!ifdef VER_PATCH
  !searchparse /noerrors "${VER_PATCH}-" "" VER_PATCH "-"
!endif
!ifdef VER_MAJOR & VER_MINOR & VER_PATCH
  VIProductVersion "${VER_MAJOR}.${VER_MINOR}.${VER_PATCH}.0"
  VIAddVersionKey /LANG=1033 "ProductName" "${APPNAME}"
  VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
  VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
  VIAddVersionKey /LANG=1033 "FileDescription" "${APPNAME} Setup"
  VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
  VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"
!endif

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"
!include "LogicLib.nsh"

; makensis works in this script's folder (unless given /NOCD): the icon is
; found beside it, and a relative SRCDIR or OUTFILE would be taken from here
; too, so give those as absolute paths.
!define MUI_ICON "kestrova.ico"
!define MUI_UNICON "kestrova.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${APPEXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${APPNAME} now"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; --- The uninstaller's file list ---------------------------------------------
; Written at compile time from SRCDIR: one Delete per file that this package
; installs, then one RMDir (never /r) per folder, deepest first. The uninstaller
; removes exactly what it put there, so the audit log, settings and last label,
; and anything else the clinic saved in the folder, cannot be deleted by it.
!tempfile UNINSTLIST
; makensis on Linux turns every backslash in a !system command into a slash
; (and leaves $ alone), so awk makes the Windows separator and the quote from
; their codes. A $ in a file name is doubled, as NSIS strings need.
!define UNINSTLIST_AWK `awk 'function join(s, sep, to,   n, a, i, r) { n = split(s, a, sep); r = a[1]; for (i = 2; i <= n; i++) r = r to a[i]; return r } BEGIN { bs = sprintf("%c", 92); q = sprintf("%c", 34) } { p = join(join(substr($0, 3), "/", bs), "[$]", "$$"); print "  " kind " " q "$INSTDIR" bs p q }'`
!system `cd '${SRCDIR}' && { \
  find . -mindepth 1 -type f ! -name audit_log.csv ! -name settings.json ! -name last_label.png \
    | LC_ALL=C sort | ${UNINSTLIST_AWK} kind=Delete; \
  find . -mindepth 1 -type d | LC_ALL=C sort -r | ${UNINSTLIST_AWK} kind=RMDir; \
  } > '${UNINSTLIST}'` = 0
; Without kestrova-cloud.exe at its top, SRCDIR is the wrong folder (one level
; too high, say) and the setup would install a program that cannot start.
!searchparse /noerrors /file "${UNINSTLIST}" `Delete "$INSTDIR\${APPEXE}` UNINSTLIST_EXE_END
!ifndef UNINSTLIST_EXE_END
  !error "${SRCDIR} has no ${APPEXE} at its top"
!endif

; --- A running copy ----------------------------------------------------------
; Windows keeps a running exe locked against writing. Replacing the DLLs under
; a running program, or deleting half of them, leaves a broken install, so
; both sides stop and ask first. In a silent run the answer is Cancel.
!macro DEFINE_CHECK_NOT_RUNNING PREFIX
Function ${PREFIX}CheckNotRunning
  ${Do}
    ${IfNot} ${FileExists} "$INSTDIR\${APPEXE}"
      Return
    ${EndIf}
    ClearErrors
    FileOpen $0 "$INSTDIR\${APPEXE}" a
    ${IfNot} ${Errors}
      FileClose $0
      Return
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "${APPNAME} is running.$\r$\n$\r$\nQuit it (right-click its icon next to the clock, then Quit) and click Retry." \
      /SD IDCANCEL IDRETRY +2
    ${Break}
  ${Loop}
  DetailPrint "${APPNAME} is running; nothing was changed."
  SetErrorLevel 3
  Abort "${APPNAME} is running: quit it and try again."
FunctionEnd
!macroend
!insertmacro DEFINE_CHECK_NOT_RUNNING ""
!insertmacro DEFINE_CHECK_NOT_RUNNING "un."

; --- Install -----------------------------------------------------------------
Section "${APPNAME}" SecMain
  SectionIn RO
  Call CheckNotRunning
  SetOutPath "$INSTDIR"
  SetOverwrite on
  ; Excluded by name in case SRCDIR was used to try the program out: its own
  ; test data must not replace a clinic's audit log on upgrade.
  File /r /x audit_log.csv /x settings.json /x last_label.png "${SRCDIR}/*"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  SetShellVarContext current
  CreateShortcut "$SMPROGRAMS\${APPNAME}.lnk" "$INSTDIR\${APPEXE}" "" "$INSTDIR\${APPEXE}" 0

  WriteRegStr HKCU "${UNINSTKEY}" "DisplayName" "${APPNAME}"
  WriteRegStr HKCU "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTKEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTKEY}" "DisplayIcon" "$INSTDIR\${APPEXE}"
  WriteRegStr HKCU "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTKEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTKEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTKEY}" "NoRepair" 1
  SectionGetSize ${SecMain} $0
  WriteRegDWORD HKCU "${UNINSTKEY}" "EstimatedSize" $0
SectionEnd

Section /o "Start with Windows" SecAutostart
  WriteRegStr HKCU "${RUNKEY}" "${APPNAME}" '"$INSTDIR\${APPEXE}"'
SectionEnd

; Unticking the box on a reinstall means "stop starting it with Windows".
Section "-AutostartOff"
  ${IfNot} ${SectionIsSelected} ${SecAutostart}
    DeleteRegValue HKCU "${RUNKEY}" "${APPNAME}"
  ${EndIf}
SectionEnd

Function .onInit
  ; An earlier install that starts with Windows keeps doing so unless told otherwise.
  ClearErrors
  ReadRegStr $0 HKCU "${RUNKEY}" "${APPNAME}"
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecAutostart}
  ${EndIf}
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/STARTWITHWINDOWS" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecAutostart}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/NOSTARTWITHWINDOWS" $R1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SecAutostart}
  ${EndIf}
FunctionEnd

; Program Files is read-only without elevation; the program could neither be
; installed there nor save its audit log. Say so instead of failing halfway.
!macro REFUSE_INSTDIR_UNDER DIR
  StrLen $3 "${DIR}"
  StrCpy $4 "$INSTDIR" $3
  ${If} $4 == "${DIR}"
    MessageBox MB_OK|MB_ICONEXCLAMATION \
      "${APPNAME} keeps its settings and audit log in its own folder, so it must be installed in a folder you can write to, such as$\r$\n$\r$\n$LOCALAPPDATA\Programs\${APPNAME}"
    Abort
  ${EndIf}
!macroend

Function DirectoryLeave
  !insertmacro REFUSE_INSTDIR_UNDER "$PROGRAMFILES64"
  !insertmacro REFUSE_INSTDIR_UNDER "$PROGRAMFILES32"
  !insertmacro REFUSE_INSTDIR_UNDER "$WINDIR"
FunctionEnd

; --- Uninstall ---------------------------------------------------------------
Section "Uninstall"
  Call un.CheckNotRunning
  !include "${UNINSTLIST}"
  Delete "$INSTDIR\Uninstall.exe"
  ; Without /r: the folder stays while the clinic's files are in it.
  RMDir "$INSTDIR"

  SetShellVarContext current
  Delete "$SMPROGRAMS\${APPNAME}.lnk"
  DeleteRegValue HKCU "${RUNKEY}" "${APPNAME}"
  DeleteRegKey HKCU "${UNINSTKEY}"

  ${If} ${FileExists} "$INSTDIR\audit_log.csv"
    DetailPrint "Kept the audit log: $INSTDIR\audit_log.csv"
    MessageBox MB_OK|MB_ICONINFORMATION \
      "${APPNAME} has been removed.$\r$\n$\r$\nThe audit log of printed labels was kept:$\r$\n$INSTDIR\audit_log.csv" /SD IDOK
  ${EndIf}
SectionEnd

!delfile "${UNINSTLIST}"
