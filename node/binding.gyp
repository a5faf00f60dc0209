{
  "targets": [{
    "target_name": "orvolink",
    "sources": ["src/addon.cpp", "src/napivalues.cpp", "src/eventdelivery.cpp", "src/instance.cpp", "src/library.cpp", "src/codepage.cpp"],
    "include_dirs": [
      "<!(echo ${ORVOLINK_INCLUDE:-/usr/include/orvolink})"
    ],
    "libraries": ["-ldl", "-lpthread"],
    "cflags_cc!": ["-fno-exceptions", "-std=gnu++17"],
    "cflags_cc": ["-std=c++20", "-fvisibility=hidden"]
  }]
}
