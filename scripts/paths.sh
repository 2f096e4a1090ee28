# Sourced by the scripts that use the Linux build: where it is and where its bundle lands.
build="${LUMO_BUILD_DIR:-$root/build}"
bundle="$build/src/LUMO_artefacts/Release/VST3/LUMO.vst3"
