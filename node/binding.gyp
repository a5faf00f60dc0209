{
  "targets": [{
    "target_name": "orvolink",
    "sources": ["src/addon.cpp", "src/instance.cpp", "src/library.cpp", "src/codepage.cpp"],
    "include_dirs": [
      "<!(echo ${ORVOLINK_INCLUDE:-/usr/include/orvolink})",
      "<!@(pkg-config --cflags-only-I Qt6Core | sed 's/-I//g')"
    ],
    "libraries": ["<!@(pkg-config --libs Qt6Core)", "-ldl", "-lpthread"],
    "cflags_cc!": ["-fno-exceptions", "-std=gnu++17"],
    "cflags_cc": ["-std=c++20", "-fvisibility=hidden"]
  }]
}
