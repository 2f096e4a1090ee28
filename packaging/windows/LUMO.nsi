; The Windows installer of LUMO, built by makensis on Linux (packaging/windows/CMakeLists.txt
; passes VERSION, VERSION4, BUNDLE, LICENSE_FILE and OUTFILE).
;
; Two ways to install, as the VST3 plug-in locations define them:
;   all users  %COMMONPROGRAMFILES%\VST3, the folder every Windows DAW scans (administrator rights);
;   just me    %LOCALAPPDATA%\Programs\Common\VST3, the per-user VST3 folder (no administrator rights).
; The installer itself runs without elevation and starts an elevated copy of itself only when
; "all users" is chosen by someone who cannot write there, so "just me" never asks for rights.
; One copy of LUMO at a time: installing one way removes LUMO installed the other way (a DAW
; would see two bundles with the same class IDs, and updates would reach only one of them).
;
; Command line (for scripted deployment):
;   setup.exe /S [/ALLUSERS | /CURRENTUSER]    silent; without either, the way LUMO is already
;                                             installed, else all users when the process may
;                                             write there, else just me. A silent all-users
;                                             install without the rights exits with 740, and
;                                             so does a just-me one over an all-users LUMO.
;   "Uninstall LUMO.exe" /S [/REMOVESETTINGS]  silent; the user's settings file stays unless asked.
; Between the copy the user opened and the elevated one it starts: /ELEVATED, and for the
; uninstaller /USERAPPDATA="<the user's %APPDATA%>", as the elevated copy may run as another
; account (a standard user who typed an administrator's password).
; Exit codes: 0 done, 1 cancelled, 2 failed (for example the plug-in is loaded by a running DAW),
; 740 elevation needed.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
ManifestSupportedOS all
RequestExecutionLevel user

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh
!include Sections.nsh

!define PRODUCT "LUMO"
!define MAKER "Quillon"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillon LUMO"
!define UNINSTALLER "Uninstall LUMO.exe"
!define BUNDLE_NAME "LUMO.vst3"
!define BUNDLE_DLL "Contents\x86_64-win\LUMO.vst3"
!define ERROR_ELEVATION_REQUIRED 740

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${MAKER} ${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show
SpaceTexts none

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${MAKER}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=0 "LegalCopyright" "GNU AGPL v3"

Var AllUsers          ; 1: all users, 0: just me
Var Elevated          ; 1: this copy was started elevated by the one the user opened
Var Vst3Folder        ; where the bundle goes
Var UserVst3Folder    ; the per-user VST3 folder, whatever the mode
Var UserProgramFolder ; the per-user folder of the uninstaller, whatever the mode
Var StarterAppData    ; the roaming application data of the user who started the uninstaller
Var ModeAllRadio
Var ModeUserRadio

; ---------------------------------------------------------------------------------------------
; Pages

!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenElevated
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenElevated
!define MUI_LICENSEPAGE_TEXT_BOTTOM "$(LicenceBottom)"
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
Page custom ModePageShow ModePageLeave
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "$(FinishText)"
!insertmacro MUI_PAGE_FINISH

!define MUI_COMPONENTSPAGE_TEXT_TOP "$(UninstallTop)"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

; English first: it is the language of every system that is not French.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "French"

; ---------------------------------------------------------------------------------------------
; Texts, French and English

LangString LicenceBottom ${LANG_ENGLISH} "LUMO is free software under the GNU Affero General Public License, version 3. You need not accept it to use LUMO."
LangString LicenceBottom ${LANG_FRENCH} "LUMO est un logiciel libre sous la licence publique générale GNU Affero, version 3. Vous n’avez pas à l’accepter pour utiliser LUMO."
LangString ModeTitle ${LANG_ENGLISH} "Who will use LUMO?"
LangString ModeTitle ${LANG_FRENCH} "Qui utilisera LUMO ?"
LangString ModeSubtitle ${LANG_ENGLISH} "Choose the VST3 folder LUMO goes into."
LangString ModeSubtitle ${LANG_FRENCH} "Choisissez le dossier VST3 où installer LUMO."
LangString ModeAll ${LANG_ENGLISH} "All users of this computer (recommended)"
LangString ModeAll ${LANG_FRENCH} "Tous les utilisateurs de cet ordinateur (recommandé)"
LangString ModeAllNote ${LANG_ENGLISH} "Into $COMMONFILES64\VST3, the folder every DAW scans. Asks for administrator rights."
LangString ModeAllNote ${LANG_FRENCH} "Dans $COMMONFILES64\VST3, le dossier que tous les DAW parcourent. Demande les droits d’administrateur."
LangString ModeUser ${LANG_ENGLISH} "Just me, without administrator rights"
LangString ModeUser ${LANG_FRENCH} "Moi seulement, sans droits d’administrateur"
LangString ModeUserNote ${LANG_ENGLISH} "Into $UserVst3Folder. Some DAWs scan only the common folder: add this one to the plug-in folders in their settings."
LangString ModeUserNote ${LANG_FRENCH} "Dans $UserVst3Folder. Certains DAW ne parcourent que le dossier commun : ajoutez celui-ci aux dossiers de plug-ins dans leurs réglages."
LangString ElevationRefused ${LANG_ENGLISH} "Without administrator rights LUMO cannot be installed for all users. Choose “Just me”, or try again."
LangString ElevationRefused ${LANG_FRENCH} "Sans droits d’administrateur, LUMO ne peut pas être installé pour tous les utilisateurs. Choisissez « Moi seulement », ou réessayez."
LangString UnElevationRefused ${LANG_ENGLISH} "Without administrator rights LUMO cannot be removed: it is installed for all users. Try again."
LangString UnElevationRefused ${LANG_FRENCH} "Sans droits d’administrateur, LUMO ne peut pas être retiré : il est installé pour tous les utilisateurs. Réessayez."
LangString AllUsersCopyNeedsRights ${LANG_ENGLISH} "LUMO is installed for all users of this computer, and only an administrator can remove that copy. Choose “All users” to update it, or have it uninstalled first."
LangString AllUsersCopyNeedsRights ${LANG_FRENCH} "LUMO est installé pour tous les utilisateurs de cet ordinateur, et seul un administrateur peut retirer cette copie. Choisissez « Tous les utilisateurs » pour la mettre à jour, ou faites-la d’abord désinstaller."
LangString JustMeCopyStays ${LANG_ENGLISH} "LUMO is now installed for all users, but your own copy in $UserVst3Folder is loaded by a program that is running. Close it, then remove that copy: Windows Settings › Apps › LUMO."
LangString JustMeCopyStays ${LANG_FRENCH} "LUMO est maintenant installé pour tous les utilisateurs, mais votre propre copie dans $UserVst3Folder est chargée par un programme en cours. Fermez-le, puis retirez cette copie : Paramètres de Windows › Applications › LUMO."
LangString InUse ${LANG_ENGLISH} "LUMO is loaded by a program that is running (your DAW?). Close it, then click Retry."
LangString InUse ${LANG_FRENCH} "LUMO est chargé par un programme en cours (votre DAW ?). Fermez-le, puis cliquez sur Réessayer."
LangString InUseInstallAborted ${LANG_ENGLISH} "LUMO is loaded by a program that is running (your DAW?), so nothing was changed. Close that program, then run the installer again."
LangString InUseInstallAborted ${LANG_FRENCH} "LUMO est chargé par un programme en cours (votre DAW ?) : rien n’a été modifié. Fermez ce programme, puis relancez l’installation."
LangString InUseUninstallAborted ${LANG_ENGLISH} "LUMO is loaded by a program that is running (your DAW?), so it was not removed. Close that program, then run the uninstaller again."
LangString InUseUninstallAborted ${LANG_FRENCH} "LUMO est chargé par un programme en cours (votre DAW ?) : il n’a pas été retiré. Fermez ce programme, puis relancez la désinstallation."
LangString FinishText ${LANG_ENGLISH} "LUMO ${VERSION} is installed in $Vst3Folder. Open your DAW and rescan its plug-ins if LUMO does not appear."
LangString FinishText ${LANG_FRENCH} "LUMO ${VERSION} est installé dans $Vst3Folder. Ouvrez votre DAW et relancez la recherche de plug-ins si LUMO n’apparaît pas."
LangString UninstallTop ${LANG_ENGLISH} "LUMO will be removed. Your settings (theme, MIDI mappings) stay for a later install unless you tick them."
LangString UninstallTop ${LANG_FRENCH} "LUMO sera retiré. Vos réglages (thème, commandes MIDI) restent pour une prochaine installation, sauf si vous les cochez."
LangString SectionPlugin ${LANG_ENGLISH} "The LUMO plug-in"
LangString SectionPlugin ${LANG_FRENCH} "Le plug-in LUMO"
LangString SectionSettings ${LANG_ENGLISH} "My LUMO settings"
LangString SectionSettings ${LANG_FRENCH} "Mes réglages de LUMO"

; ---------------------------------------------------------------------------------------------
; Shared between the installer and the uninstaller

; The language of the plug-in: LUMO_LANG when set (French when it starts with "fr"), else French
; when the user's locale or display language is French.
!macro ChooseLanguage
    ReadEnvStr $0 LUMO_LANG
    ${If} $0 != ""
        StrCpy $0 $0 2
        ${If} $0 == "fr" ; StrCmp ignores case, as the plug-in does
            StrCpy $LANGUAGE ${LANG_FRENCH}
        ${Else}
            StrCpy $LANGUAGE ${LANG_ENGLISH}
        ${EndIf}
    ${Else}
        System::Call 'kernel32::GetUserDefaultLangID() i .r0'
        System::Call 'kernel32::GetUserDefaultUILanguage() i .r1'
        IntOp $0 $0 & 0x3FF
        IntOp $1 $1 & 0x3FF
        ${If} $0 = 0x0C
        ${OrIf} $1 = 0x0C
            StrCpy $LANGUAGE ${LANG_FRENCH}
        ${Else}
            StrCpy $LANGUAGE ${LANG_ENGLISH}
        ${EndIf}
    ${EndIf}
!macroend

; The per-user folders: the VST3 one and the one that holds the uninstaller.
!define USER_VST3_FOLDER "$LOCALAPPDATA\Programs\Common\VST3"
!define USER_PROGRAM_FOLDER "$LOCALAPPDATA\Programs\${MAKER}\${PRODUCT}"

; Sets the shell context, the registry root (SHCTX) and the VST3 folder for the mode in $AllUsers.
!macro ApplyMode
    SetShellVarContext current
    StrCpy $UserVst3Folder "${USER_VST3_FOLDER}"
    StrCpy $UserProgramFolder "${USER_PROGRAM_FOLDER}"
    ${If} $AllUsers = 1
        SetShellVarContext all
        StrCpy $Vst3Folder "$COMMONFILES64\VST3"
    ${Else}
        StrCpy $Vst3Folder $UserVst3Folder
    ${EndIf}
!macroend

; $0 = 1 when this process may write into the all-users folders. Tried rather than inferred
; from group membership: an administrator's unelevated process is a member but may not write.
; Tried in the VST3 folder, or where it would be made: nothing is left behind for "just me".
!macro CanWriteForAllUsers
    StrCpy $0 0
    StrCpy $2 "$COMMONFILES64\VST3"
    ${IfNot} ${FileExists} "$2\*.*"
        StrCpy $2 "$COMMONFILES64"
    ${EndIf}
    ClearErrors
    FileOpen $1 "$2\.lumo-write-test" w
    ${IfNot} ${Errors}
        FileClose $1
        Delete "$2\.lumo-write-test"
        StrCpy $0 1
    ${EndIf}
!macroend

; $R1 = 1 once the bundle in the VST3 folder $R0 may be removed, 0 when the user gave up while
; a running program still has the plug-in loaded: Windows refuses to delete a loaded DLL, and a
; half-deleted bundle would stay behind, so nothing is removed before.
!macro DefineBundleIsFree PREFIX
    Function ${PREFIX}BundleIsFree
        StrCpy $R1 1
        ${Do}
            ${IfNot} ${FileExists} "$R0\${BUNDLE_NAME}\${BUNDLE_DLL}"
                ${Break}
            ${EndIf}
            ClearErrors
            FileOpen $0 "$R0\${BUNDLE_NAME}\${BUNDLE_DLL}" a
            ${IfNot} ${Errors}
                FileClose $0
                ${Break}
            ${EndIf}
            ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(InUse)" /SD IDCANCEL IDRETRY`
                StrCpy $R1 0
                ${Break}
            ${EndIf}
        ${Loop}
    FunctionEnd
!macroend
!insertmacro DefineBundleIsFree ""
!insertmacro DefineBundleIsFree "un."

; ---------------------------------------------------------------------------------------------
; The installer

Function .onInit
    !insertmacro ChooseLanguage
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/ELEVATED" $R1
    ${If} ${Errors}
        StrCpy $Elevated 0
    ${Else}
        StrCpy $Elevated 1
    ${EndIf}

    ; The mode: the command line's, else the one already installed, else all users (when silent,
    ; only if this process may write there: nobody is there to grant the rights).
    !insertmacro CanWriteForAllUsers
    StrCpy $AllUsers 1
    ${If} ${Silent}
        StrCpy $AllUsers $0
    ${EndIf}
    ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "UninstallString"
    ${If} $1 != ""
        StrCpy $AllUsers 0
    ${EndIf}
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "UninstallString"
    ${If} $1 != ""
        StrCpy $AllUsers 1
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/CURRENTUSER" $R1
    ${IfNot} ${Errors}
        StrCpy $AllUsers 0
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/ALLUSERS" $R1
    ${IfNot} ${Errors}
        StrCpy $AllUsers 1
    ${EndIf}

    ${If} $AllUsers = 1
    ${AndIf} $0 = 0
        ${If} ${Silent}
            SetErrorLevel ${ERROR_ELEVATION_REQUIRED}
            Quit
        ${ElseIf} $Elevated = 1
            MessageBox MB_OK|MB_ICONEXCLAMATION "$(ElevationRefused)"
            Quit
        ${EndIf}
    ${EndIf}
    ; Just me over LUMO for all users: that copy goes, which needs the rights.
    ${If} $AllUsers = 0
    ${AndIf} $0 = 0
    ${AndIf} ${Silent}
        ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "UninstallString"
        ${If} $1 != ""
            SetErrorLevel ${ERROR_ELEVATION_REQUIRED}
            Quit
        ${EndIf}
    ${EndIf}
    !insertmacro ApplyMode
FunctionEnd

Function SkipWhenElevated
    ${If} $Elevated = 1
        Abort
    ${EndIf}
FunctionEnd

Function ModePageShow
    ${If} $Elevated = 1
        Abort
    ${EndIf}
    !insertmacro MUI_HEADER_TEXT "$(ModeTitle)" "$(ModeSubtitle)"
    nsDialogs::Create 1018
    Pop $0
    ${NSD_CreateRadioButton} 0 0u 100% 12u "$(ModeAll)"
    Pop $ModeAllRadio
    ${NSD_AddStyle} $ModeAllRadio ${WS_GROUP}
    ${NSD_CreateLabel} 12u 14u -12u 20u "$(ModeAllNote)"
    Pop $0
    ${NSD_CreateRadioButton} 0 44u 100% 12u "$(ModeUser)"
    Pop $ModeUserRadio
    ${NSD_CreateLabel} 12u 58u -12u 30u "$(ModeUserNote)"
    Pop $0
    ${If} $AllUsers = 1
        ${NSD_Check} $ModeAllRadio
    ${Else}
        ${NSD_Check} $ModeUserRadio
    ${EndIf}
    ; Back leaves the page without its leave function: the choice is kept for the return.
    ${NSD_OnBack} ModePageRemember
    nsDialogs::Show
FunctionEnd

Function ModePageRemember
    ${NSD_GetState} $ModeAllRadio $0
    ${If} $0 = ${BST_CHECKED}
        StrCpy $AllUsers 1
    ${Else}
        StrCpy $AllUsers 0
    ${EndIf}
FunctionEnd

Function ModePageLeave
    Call ModePageRemember
    !insertmacro ApplyMode
    !insertmacro CanWriteForAllUsers
    ${If} $AllUsers = 0
    ${AndIf} $0 = 0
        ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "UninstallString"
        ${If} $1 != ""
            MessageBox MB_OK|MB_ICONEXCLAMATION "$(AllUsersCopyNeedsRights)"
            Abort
        ${EndIf}
    ${EndIf}
    ${If} $AllUsers = 1
    ${AndIf} $0 = 0
        ; Windows asks for the rights; the elevated copy carries on from the next page, maybe
        ; as another account, so this user's own copy is this process's to remove, once the
        ; all-users one is in place.
        HideWindow
        ClearErrors
        ExecShellWait "runas" "$EXEPATH" "/ALLUSERS /ELEVATED"
        ${If} ${Errors}
            ShowWindow $HWNDPARENT ${SW_SHOW}
            MessageBox MB_OK|MB_ICONEXCLAMATION "$(ElevationRefused)"
            Abort
        ${EndIf}
        ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
        ReadRegStr $2 HKCU "${UNINSTALL_KEY}" "UninstallString"
        ${If} $1 == "${VERSION}"
        ${AndIf} $2 != ""
            Call RemoveJustMeCopy
            ${If} $R1 = 0
                MessageBox MB_OK|MB_ICONEXCLAMATION "$(JustMeCopyStays)"
            ${EndIf}
        ${EndIf}
        Quit
    ${EndIf}
FunctionEnd

; LUMO installed the other way is removed, bundle, uninstaller and entry, so that one copy is
; left. $R1 = 0 when a running program holds that bundle and the user gave up.
Function RemoveJustMeCopy
    StrCpy $R0 $UserVst3Folder
    Call BundleIsFree
    ${If} $R1 = 1
        RMDir /r "$UserVst3Folder\${BUNDLE_NAME}"
        Delete "$UserProgramFolder\${UNINSTALLER}"
        RMDir "$UserProgramFolder"
        RMDir "$UserProgramFolder\.."
        DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ${EndIf}
FunctionEnd

Function RemoveAllUsersCopy
    StrCpy $R0 "$COMMONFILES64\VST3"
    Call BundleIsFree
    ${If} $R1 = 1
        RMDir /r "$COMMONFILES64\VST3\${BUNDLE_NAME}"
        Delete "$PROGRAMFILES64\${MAKER}\${PRODUCT}\${UNINSTALLER}"
        RMDir "$PROGRAMFILES64\${MAKER}\${PRODUCT}"
        RMDir "$PROGRAMFILES64\${MAKER}"
        DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ${EndIf}
FunctionEnd

Section "-LUMO"
    ${If} $AllUsers = 1
        StrCpy $INSTDIR "$PROGRAMFILES64\${MAKER}\${PRODUCT}"
    ${Else}
        StrCpy $INSTDIR $UserProgramFolder
    ${EndIf}
    StrCpy $R0 $Vst3Folder
    Call BundleIsFree
    ${If} $R1 = 0
        Abort "$(InUseInstallAborted)"
    ${EndIf}
    ; The copy installed the other way, if any, before anything of this one changes. An
    ; elevated copy may run as another account: its HKCU is not the user's, and the copy
    ; that started it removes the user's own LUMO.
    ${If} $AllUsers = 1
        ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "UninstallString"
        ${If} $1 != ""
        ${AndIf} $Elevated = 0
            Call RemoveJustMeCopy
            ${If} $R1 = 0
                Abort "$(InUseInstallAborted)"
            ${EndIf}
        ${EndIf}
    ${Else}
        ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "UninstallString"
        ${If} $1 != ""
            !insertmacro CanWriteForAllUsers
            ${If} $0 = 0
                SetErrorLevel ${ERROR_ELEVATION_REQUIRED}
                Abort "$(AllUsersCopyNeedsRights)"
            ${EndIf}
            Call RemoveAllUsersCopy
            ${If} $R1 = 0
                Abort "$(InUseInstallAborted)"
            ${EndIf}
        ${EndIf}
    ${EndIf}
    ; An older version's files go first, so none of them stays beside the new ones.
    RMDir /r "$Vst3Folder\${BUNDLE_NAME}"
    SetOutPath "$Vst3Folder\${BUNDLE_NAME}"
    File /r "${BUNDLE}\*"

    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"

    ${GetSize} "$Vst3Folder\${BUNDLE_NAME}" "/S=0K" $0 $1 $2
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${MAKER}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "URLInfoAbout" "https://quillon.audio"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$Vst3Folder\${BUNDLE_NAME}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${UNINSTALLER}",0'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; ---------------------------------------------------------------------------------------------
; The uninstaller

Section "un.$(SectionPlugin)" SectionRemovePlugin
    SectionIn RO
    StrCpy $R0 $Vst3Folder
    Call un.BundleIsFree
    ${If} $R1 = 0
        Abort "$(InUseUninstallAborted)"
    ${EndIf}
    RMDir /r "$Vst3Folder\${BUNDLE_NAME}"
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd

; The settings belong to the user who started the uninstaller; other users' files are theirs.
Section /o "un.$(SectionSettings)" SectionRemoveSettings
    Delete "$StarterAppData\${MAKER}\${PRODUCT}.settings*"
    RMDir "$StarterAppData\${MAKER}"
SectionEnd

Function un.onInit
    !insertmacro ChooseLanguage
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/ELEVATED" $R1
    ${If} ${Errors}
        StrCpy $Elevated 0
    ${Else}
        StrCpy $Elevated 1
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/REMOVESETTINGS" $R1
    ${IfNot} ${Errors}
        SectionSetFlags ${SectionRemoveSettings} ${SF_SELECTED}
    ${EndIf}

    ; Whose settings "My LUMO settings" are is decided here, before any elevation: the elevated
    ; copy may run as the administrator whose password was typed, with an %APPDATA% of its own.
    SetShellVarContext current
    StrCpy $StarterAppData $APPDATA
    ${If} $Elevated = 1
        ClearErrors
        ${GetOptions} $R0 "/USERAPPDATA=" $R1
        ${IfNot} ${Errors}
        ${AndIf} $R1 != ""
            StrCpy $StarterAppData $R1
        ${EndIf}
    ${EndIf}

    ; Its folder tells the mode it was installed with.
    ${If} $INSTDIR == "${USER_PROGRAM_FOLDER}"
        StrCpy $AllUsers 0
    ${Else}
        StrCpy $AllUsers 1
    ${EndIf}
    !insertmacro ApplyMode

    ${If} $AllUsers = 1
        !insertmacro CanWriteForAllUsers
        ${If} $0 = 0
            ${If} ${Silent}
                SetErrorLevel ${ERROR_ELEVATION_REQUIRED}
                Quit
            ${ElseIf} $Elevated = 1
                MessageBox MB_OK|MB_ICONEXCLAMATION "$(UnElevationRefused)"
                Quit
            ${EndIf}
            StrCpy $R1 '/ELEVATED /USERAPPDATA="$StarterAppData"'
            ${If} ${SectionIsSelected} ${SectionRemoveSettings}
                StrCpy $R1 "$R1 /REMOVESETTINGS"
            ${EndIf}
            ClearErrors
            ExecShell "runas" "$INSTDIR\${UNINSTALLER}" $R1
            ${If} ${Errors}
                MessageBox MB_OK|MB_ICONEXCLAMATION "$(UnElevationRefused)"
            ${EndIf}
            Quit
        ${EndIf}
    ${EndIf}
FunctionEnd

; Last of all, so that the uninstaller's folder disappearing means the whole job is done.
Function un.onUninstSuccess
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    RMDir "$INSTDIR\.."
FunctionEnd
