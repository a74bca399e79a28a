#!/usr/bin/env bash
# Writes what the obs program needs to start straight into a scene with the
# filter, with no question asked: in DIR/config/obs-studio (for
# XDG_CONFIG_HOME=DIR/config) the global settings (first run done, no exit
# questions), the profile QxTest (simple output, recordings into
# DIR/recordings as mkv, the canvas at SIZE, 30 fps), the scene collection
# QxTest (one scene: a looping media source "Camera" on VIDEO with the filter
# "Avatar (qxavatar)" on AVATAR_FILE and PENDANT_DIR) and a link to MODULE in
# OBS's folder of a user's own plugins.
#
#   write_obs_config.sh DIR MODULE VIDEO AVATAR_FILE PENDANT_DIR SIZE
set -euo pipefail
dir="$1" module="$2" video="$3" avatar="$4" pendants="$5" size="$6"
width="${size%x*}" height="${size#*x}"
config="$dir/config/obs-studio"
mkdir -p "$config/basic/profiles/QxTest" "$config/basic/scenes" "$dir/recordings" \
  "$config/plugins/qxavatar-obs/bin/64bit"
# The module finds the entry library beside the file the link leads to;
# OBS finds its texts in the plugin's data folder.
ln -sf "$module" "$config/plugins/qxavatar-obs/bin/64bit/qxavatar-obs.so"
ln -sfn "$(cd "$(dirname "${BASH_SOURCE[0]}")/../../obs/data" && pwd)" \
  "$config/plugins/qxavatar-obs/data"

cat > "$config/global.ini" <<INI
[General]
FirstRun=true
EnableAutoUpdates=false
ConfirmOnExit=false
[Basic]
Profile=QxTest
ProfileDir=QxTest
SceneCollection=QxTest
SceneCollectionFile=QxTest
[BasicWindow]
SysTrayEnabled=false
WarnBeforeStoppingRecord=false
INI
cat > "$config/basic/profiles/QxTest/basic.ini" <<INI
[General]
Name=QxTest
[Output]
Mode=Simple
[SimpleOutput]
FilePath=$dir/recordings
RecFormat=mkv
RecQuality=Small
RecEncoder=x264
[Video]
BaseCX=$width
BaseCY=$height
OutputCX=$width
OutputCY=$height
FPSType=0
FPSCommon=30
INI
python3 - "$config/basic/scenes/QxTest.json" "$video" "$avatar" "$pendants" "$width" "$height" <<'PY'
import json, sys
path, video, avatar, pendants = sys.argv[1:5]
camera = {"id": "ffmpeg_source", "versioned_id": "ffmpeg_source", "name": "Camera",
          "settings": {"is_local_file": True, "local_file": video, "looping": True},
          "filters": [{"id": "qxavatar_filter", "versioned_id": "qxavatar_filter", "name": "Avatar",
                       "settings": {"avatar_file": avatar, "pendant_dir": pendants}}]}
item = {"name": "Camera", "visible": True, "pos": {"x": 0, "y": 0}, "scale": {"x": 1, "y": 1},
        "rot": 0, "align": 5, "bounds_type": 0, "id": 1}
scene = {"id": "scene", "versioned_id": "scene", "name": "Scene", "settings": {"items": [item]}}
json.dump({"name": "QxTest", "current_scene": "Scene", "current_program_scene": "Scene",
           "scene_order": [{"name": "Scene"}], "sources": [scene, camera]}, open(path, "w"), indent=1)
PY
