# Sourced by the picture scripts.
#
# each_font_set_and_size OUT COMMAND... runs COMMAND once for each CJK font set a user's desktop
# may have (WenQuanYi Micro Hei alone, Noto CJK alone, both) at the window's ideal and minimum
# sizes, with SHOT_DIR=OUT/<wqy|noto|both>-<width>x<height> (made if missing), TAVREL_SHOT_SIZE
# and, for one font alone, the private fontconfig configuration of tests/support/fonts in the
# environment.
each_font_set_and_size() {
  local out=$1 fonts size dir conf
  shift
  for fonts in wqy noto both; do
    for size in 860x660 760x580; do
      dir="$out/$fonts-$size"
      mkdir -p "$dir"
      conf=
      [ "$fonts" = both ] || conf="$root/tests/support/fonts/$fonts-only.conf"
      env SHOT_DIR="$dir" TAVREL_SHOT_SIZE="$size" ${conf:+FONTCONFIG_FILE="$conf"} "$@"
    done
  done
}

# draw_pictures OUT ALL_FONTS SHOOT runs the shell function SHOOT, which draws into $SHOT_DIR
# with the build in $build: once into OUT, or with ALL_FONTS true once for each font set and
# size as above. Then it lists the pictures.
draw_pictures() {
  local out=$1 all_fonts=$2 shoot=$3
  if $all_fonts; then
    export -f "$shoot"
    export build
    each_font_set_and_size "$out" bash -c "$shoot"
    ls "$out"/*/*.png
  else
    SHOT_DIR=$out "$shoot"
    ls "$out"/*.png
  fi
}
