# The Debian packages, built by `cpack -G DEB` from a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr, one for each install component, side by side:
#
#   voxquill: the program and its batch tool, their manual pages, the
#     copyright file and the changelog, installed where the build put them
#     (the program looks for added models under its own prefix). Depends
#     comes from the shared libraries the program links (dpkg-shlibdeps),
#     plus the US English model it uses by default and the neural model at
#     the very same version.
#   voxquill-model-whisper-base (VOXQUILL_MODEL_PACKAGE): the neural
#     recognizer's model under share/voxquill/models/whisper-base, with its
#     own copyright file and the changelog; the same on every architecture.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME voxquill)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Debian wants a name and an address for the maintainer.
set(CPACK_PACKAGE_CONTACT "The voxquill developers <voxquill@example.org>")
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put that one synopsis
# on both packages. Each description's first line is its own.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The model's 145 MB of half floats hardly compress: gzip (CPack's default,
# about 6 seconds here) saves 9 %, xz 12 % in a minute and a half. zstd
# would save 9 % in half a second, but Debian 12's lintian refuses a
# data.tar.zst.
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL voxquill model)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_VOXQUILL_PACKAGE_NAME voxquill)
string(CONCAT CPACK_DEBIAN_VOXQUILL_DESCRIPTION
       "transcribe speech offline, from a recording or as it is spoken\n"
       "voxquill turns speech into text on this machine, with no network, using\n"
       "PocketSphinx. It transcribes a recording in any container and codec\n"
       "FFmpeg reads, from a file or a pipe, or reads live audio from a named\n"
       "pipe and reports its progress as JSON event lines.")
set(CPACK_DEBIAN_VOXQUILL_PACKAGE_SHLIBDEPS ON)
# voxquill-batch runs its recordings through GNU parallel and measures and
# cuts them with ffmpeg; over ssh, parallel copies them with rsync. The
# model package comes in through the component's DEPENDS below, as
# "${VOXQUILL_MODEL_PACKAGE} (= version)".
set(CPACK_DEBIAN_VOXQUILL_PACKAGE_DEPENDS
    "pocketsphinx-en-us, parallel, ffmpeg, libdnnl2, libgomp1")
set(CPACK_DEBIAN_VOXQUILL_PACKAGE_RECOMMENDS "rsync, openssh-client")
set(CPACK_COMPONENT_VOXQUILL_DEPENDS model)

set(CPACK_DEBIAN_MODEL_PACKAGE_NAME ${VOXQUILL_MODEL_PACKAGE})
set(CPACK_DEBIAN_MODEL_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_MODEL_PACKAGE_SOURCE voxquill)
string(CONCAT CPACK_DEBIAN_MODEL_DESCRIPTION
       "Whisper base speech model for voxquill\n"
       "OpenAI's Whisper base model (MIT licence), converted for CTranslate2\n"
       "with half-precision weights: the speech model of voxquill's neural\n"
       "recognizer, which it needs to transcribe.")
include(CPack)
