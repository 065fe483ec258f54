; The per-user installer of the Windows program: no administrator rights, the
; program in the user's own programs folder, a Start menu entry and an entry
; in the user's list of installed apps. The settings and logs in the app's
; data folders are the user's: neither an upgrade nor the uninstaller touches
; them; only the web view's profile, which the program alone keeps, goes with
; the program. Built by scripts/package-windows.sh:
;   makensis -DBUILD_FOLDER=<Windows build> -DOUTFILE=<setup.exe> installer.nsi
Unicode true
; The program is 64-bit only, and so is its installer.
Target amd64-unicode

!include "${BUILD_FOLDER}/installer/product.nsh"
!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include nsDialogs.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
; Where start-with-Windows puts its value, named by the app's identifier
; (src/platform/windows/shell/run_key_autostart.h).
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The hidden window by which a running copy waits for later launches, class
; and title alike (src/platform/windows/shell/single_instance.cpp).
!define INSTANCE_WINDOW "${APP_ID}.instance"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
!define UNINSTALLER "uninstall.exe"
!define WEBVIEW_LOADER "WebView2Loader.dll"
!define LICENCE_FOLDER "Licences"
; The program's web view profile (src/platform/windows/known_folders.cpp).
!define WEBVIEW_PROFILE "$LOCALAPPDATA\${APP_ID}\WebView2"
; The Evergreen WebView2 Runtime registers its version as "pv" under this
; client key, per machine (in the 32-bit view on 64-bit Windows) or per user.
!define WEBVIEW_RUNTIME_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
; Microsoft's Evergreen Bootstrapper, which installs the current runtime.
!define WEBVIEW_RUNTIME_DOWNLOAD "https://go.microsoft.com/fwlink/p/?LinkId=2124703"

Name "${PRODUCT_NAME}"
Caption "${PRODUCT_NAME} ${VERSION} Setup"
UninstallCaption "${PRODUCT_NAME} ${VERSION} Uninstall"
BrandingText " "
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
; An upgrade goes where the last install went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
ManifestDPIAware true

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WELCOME_BITMAP}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TITLE "Welcome to ${PRODUCT_NAME} ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "Setup installs ${PRODUCT_NAME} for you alone: it needs no administrator rights, and your settings stay as they are.$\r$\n$\r$\nClick Next to continue."
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM_FILE}"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENCES}\${PRODUCT_NAME}.txt"
Page custom webViewRuntimePage
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT_NAME} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${COPYRIGHT}"

; A running copy holds its program file open and is the user's to end: it
; may be in the middle of a firmware update. So the user is asked to quit
; it; a silent run ends at once with status 2 and changes nothing.
!macro WAIT_FOR_RUNNING_COPY prefix
  Function ${prefix}waitForRunningCopy
    retry:
      FindWindow $0 "${INSTANCE_WINDOW}" "${INSTANCE_WINDOW}"
      StrCmp $0 0 done
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "${PRODUCT_NAME} is running. Quit it from its icon in the notification area (right-click the icon, then Quit), then choose Retry." \
        /SD IDCANCEL IDRETRY retry
      SetErrorLevel 2
      Quit
    done:
  FunctionEnd
!macroend
!insertmacro WAIT_FOR_RUNNING_COPY ""
!insertmacro WAIT_FOR_RUNNING_COPY "un."

Function .onInit
  Call waitForRunningCopy
FunctionEnd

; Sets $0 to the installed Evergreen WebView2 Runtime's version, or to "".
Function findWebViewRuntime
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW_RUNTIME_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${WEBVIEW_RUNTIME_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == "0.0.0.0"
    StrCpy $0 ""
  ${EndIf}
FunctionEnd

Function openWebViewRuntimeDownload
  Pop $0
  ExecShell "open" "${WEBVIEW_RUNTIME_DOWNLOAD}"
FunctionEnd

; Shown only where the runtime is missing: the program installs and runs
; without it, but its window can't show until it is there.
Function webViewRuntimePage
  Call findWebViewRuntime
  ${If} $0 != ""
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "Microsoft Edge WebView2 Runtime" "${PRODUCT_NAME}'s window needs it."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 60u "${PRODUCT_NAME} shows its window with the Microsoft Edge WebView2 Runtime, which this computer doesn't have. Without it, the notification area icon, Key clicks and the link with Kestrov work, but the window can't open.$\r$\n$\r$\nInstall the runtime from Microsoft; the window works as soon as it is installed."
  Pop $0
  ${NSD_CreateLink} 0 66u 100% 12u "Download the WebView2 Runtime from Microsoft"
  Pop $0
  ${NSD_OnClick} $0 openWebViewRuntimeDownload
  nsDialogs::Show
FunctionEnd

Section "Install"
  ; The user may have started it while the pages were shown.
  Call waitForRunningCopy
  SetOutPath "$INSTDIR"
  File "${PROGRAM_FOLDER}/${PROGRAM_FILE}"
  !if /FileExists "${PROGRAM_FOLDER}/${WEBVIEW_LOADER}"
    File "${PROGRAM_FOLDER}/${WEBVIEW_LOADER}"
  !endif
  ; The licences of the program and of everything it carries.
  SetOutPath "$INSTDIR\${LICENCE_FOLDER}"
  File "${LICENCES}\*.txt"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortCut "${SHORTCUT}" "$INSTDIR\${PROGRAM_FILE}" "" "$INSTDIR\${PROGRAM_FILE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLUpdateInfo" "${HOMEPAGE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "HelpLink" "${MANUAL}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_FILE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  ; In place ("_?="), so that its own status says whether it could start
  ; (see un.onInit); NSIS takes the folder unquoted, last.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S _?=$INSTDIR'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetTime} "" "L" $0 $1 $2 $3 $4 $5 $6
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallDate" "$2$1$0"
  ; What the folder holds now, in KiB, as the Apps list shows it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Started in place (the QuietUninstallString), the uninstaller first checks
; for a running copy, so that a refusal is its own status; then, as NSIS
; does, it runs a copy of itself from the temporary folder, which can remove
; the uninstaller file, and ends.
Function un.onInit
  Call un.waitForRunningCopy
  ${If} $EXEDIR == $INSTDIR
    GetTempFileName $0
    CopyFiles /SILENT "$EXEPATH" "$0"
    StrCpy $1 ""
    IfSilent 0 +2
      StrCpy $1 "/S "
    Exec '"$0" $1_?=$INSTDIR'
    SetErrorLevel 0
    Quit
  ${EndIf}
FunctionEnd

; Only the files the installer put there, so a folder the user chose keeps
; anything else; of the user's data only the web view's profile goes.
Section "Uninstall"
  Call un.waitForRunningCopy
  Delete "$INSTDIR\${PROGRAM_FILE}"
  Delete "$INSTDIR\${WEBVIEW_LOADER}"
  Delete "$INSTDIR\${LICENCE_FOLDER}\*.txt"
  RMDir "$INSTDIR\${LICENCE_FOLDER}"
  ; The copy that started this one may take a moment to end.
  StrCpy $0 0
  ${Do}
    ClearErrors
    Delete "$INSTDIR\${UNINSTALLER}"
    ${IfNot} ${Errors}
    ${OrIfNot} ${FileExists} "$INSTDIR\${UNINSTALLER}"
      ${Break}
    ${EndIf}
    Sleep 100
    IntOp $0 $0 + 1
  ${LoopUntil} $0 >= 100
  RMDir "$INSTDIR"
  RMDir /r "${WEBVIEW_PROFILE}"
  RMDir "$LOCALAPPDATA\${APP_ID}"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegValue HKCU "${RUN_KEY}" "${APP_ID}"
SectionEnd
