# Sourced by the tests that look at the app's light or dark style:
#
#   window_style FILE
#
# prints "light" or "dark" when both the GTK menu bar and the page in a
# screenshot of the window are in that style, "unpainted" while the page has
# not drawn yet (black, or GTK's own window background showing through) and
# "mixed" when the menu bar and the page disagree.

# GTK's Adwaita window backgrounds (light; dark in GTK and in libadwaita) and
# an unmapped window.
ws_unpainted_colours=" 000000 F6F5F4 242424 353535 "

ws_mean() {  # ws_mean FILE GEOMETRY
  convert "$1" -crop "$2" +repage -colorspace Gray -format '%[fx:mean]' info:
}
ws_kind() {  # ws_kind BRIGHTNESS
  awk -v b="$1" 'BEGIN { print (b > 0.6 ? "light" : b < 0.3 ? "dark" : "grey") }'
}
window_style() {
  local file=$1 w h px py
  read -r w h < <(identify -format '%w %h\n' "$file")
  # A spot of the page's own background: left of any centred content, below
  # the menu bar and the panes' headers.
  px=$((w / 40))
  py=$((h / 3))
  local spot
  spot=$(convert "$file" -format "%[hex:p{$px,$py}]" info:)
  spot=${spot:0:6}
  if [[ $ws_unpainted_colours == *" $spot "* ]]; then
    echo unpainted
    return
  fi
  local menu page
  menu=$(ws_kind "$(ws_mean "$file" "$((w / 2))x16+0+4")")
  page=$(ws_kind "$(ws_mean "$file" "$((w / 20))x$((h / 3))+0+$((h / 3))")")
  if [[ $menu == "$page" ]]; then echo "$menu"; else echo "mixed (menu bar $menu, page $page)"; fi
}
