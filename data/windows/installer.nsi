; The per-user installer of the Windows program: no administrator rights, the
; program in the user's own programs folder, a Start menu entry and an entry
; in the user's list of installed apps. The settings and logs in the app's
; data folders are the user's: neither an upgrade nor the uninstaller touches
; them. Built by scripts/package-windows.sh:
;   makensis -DBUILD_FOLDER=<Windows build> -DOUTFILE=<setup.exe> installer.nsi
Unicode true
; The program is 64-bit only, and so is its installer.
Target amd64-unicode

!include "${BUILD_FOLDER}/installer/product.nsh"
!include MUI2.nsh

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

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
; An upgrade goes where the last install went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
ManifestDPIAware true

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM_FILE}"
!insertmacro MUI_PAGE_WELCOME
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

Section "Install"
  ; The user may have started it while the pages were shown.
  Call waitForRunningCopy
  SetOutPath "$INSTDIR"
  File "${PROGRAM_FOLDER}/${PROGRAM_FILE}"
  !if /FileExists "${PROGRAM_FOLDER}/${WEBVIEW_LOADER}"
    File "${PROGRAM_FOLDER}/${WEBVIEW_LOADER}"
  !endif
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortCut "${SHORTCUT}" "$INSTDIR\${PROGRAM_FILE}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_FILE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize 0 $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  Call un.waitForRunningCopy
FunctionEnd

; Only the files the installer put there, so a folder the user chose keeps
; anything else; the web view's own data folder beside the program goes too.
Section "Uninstall"
  Call un.waitForRunningCopy
  Delete "$INSTDIR\${PROGRAM_FILE}"
  Delete "$INSTDIR\${WEBVIEW_LOADER}"
  RMDir /r "$INSTDIR\${PROGRAM_FILE}.WebView2"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegValue HKCU "${RUN_KEY}" "${APP_ID}"
SectionEnd
