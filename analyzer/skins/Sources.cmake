# Program skins: one style sheet per skin, written from a template into "skins" beside the program.
# Each entry: file; name; panel; button top; button bottom; border; accent; dark accent; text on
# the accent; field; menu; text; disabled text.
set(SONALYX_SKINS
  "mxskin11|Classic Silver|#c8c8c8|#f4f4f4|#c4c4c4|#7a7a7a|#3a6ea5|#24507e|#ffffff|#ffffff|#dedede|#101010|#8a8a8a"
  "mxskin20|Steel Blue|#b9c7d6|#eef3f8|#aebfd2|#5d7590|#2f6db5|#1d4a80|#ffffff|#f6f9fc|#d3dde8|#0f1a26|#7d8da0"
  "mxskin15|Sand|#d9cdb4|#faf5ea|#d2c3a2|#8c7a57|#b5702a|#7e4b17|#ffffff|#fffaf0|#e8dec9|#2a2114|#9a8c70"
  "mxskin60|Mint|#bcd5c4|#f0f8f2|#b0cfba|#5f8a6c|#2e8b57|#1d5e3a|#ffffff|#f7fcf8|#d6e8dc|#132118|#7f9c88"
  "mxskin24|Lavender|#cdc6dc|#f7f4fc|#c3b9d8|#7a6e96|#6a4fb3|#47337e|#ffffff|#fbf9ff|#e2dcee|#1d1729|#938aa8"
  "mxskin28|Graphite|#a9abae|#dcdee1|#9c9fa3|#505459|#e0862b|#a35b12|#111111|#e9eaec|#bfc1c4|#111213|#6b6e72"
  "mxskin29|Ocean|#a9c9d3|#e6f4f8|#9dc0cb|#4d7d8c|#0f7c99|#0a5668|#ffffff|#f1fafc|#c6dfe6|#0c1f25|#6f929c"
  "mxskin30|Rose|#dcc4c8|#fbf1f2|#d5b6bb|#936a71|#b3415a|#7c2a3c|#ffffff|#fff8f9|#ebd9dc|#2a1418|#a3868b"
  "mxskin35|Olive|#c9c9a6|#f5f5e6|#c0c096|#7a7a4e|#7d8a1f|#545d13|#ffffff|#fbfbf0|#deddc4|#20200f|#8f8f6c"
  "mxskin40|Studio|#c2c6cc|#f3f5f7|#bcc1c8|#6b737d|#2b7bd0|#1b5496|#ffffff|#fbfcfd|#dde1e6|#15191e|#858c95"
  "mxskin47|Amber|#d8c7a3|#fbf3df|#d1bb8c|#8e7440|#d08a00|#8f5f00|#111111|#fff9ea|#e9dcc0|#271d08|#9c8a63"
  "mxskin56|Ice|#d3dde6|#ffffff|#cbd7e2|#8496a8|#4a90c2|#2f6790|#ffffff|#ffffff|#e6edf3|#18222c|#93a2b1"
  "mxskin59|Heather|#c8bfc9|#f6f1f6|#beb3bf|#7a6b7c|#8a4f8f|#5f3463|#ffffff|#fcf8fc|#ddd5de|#1f1720|#958896"
  "mxskin67|Slate|#b4bac2|#e8ebef|#a8afb9|#5a6470|#3d8f8a|#28625e|#ffffff|#f3f5f7|#cdd2d8|#131820|#76808c"
)
foreach(skin ${SONALYX_SKINS})
  string(REPLACE "|" ";" f "${skin}")
  list(GET f 0 file)
  list(GET f 1 SKIN_NAME)
  list(GET f 2 PANEL)
  list(GET f 3 BTN_TOP)
  list(GET f 4 BTN_BOTTOM)
  list(GET f 5 BORDER)
  list(GET f 6 ACCENT)
  list(GET f 7 ACCENT_DARK)
  list(GET f 8 ACCENT_TEXT)
  list(GET f 9 FIELD)
  list(GET f 10 MENU)
  list(GET f 11 TEXT)
  list(GET f 12 DISABLED)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/skin.qss.in ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/skins/${file}.qss @ONLY)
endforeach()
