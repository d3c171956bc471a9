#!/bin/sh
# Makes the known-answer protected files from known_answer.xml with openssl,
# independently of the program's own writer: two-key Triple DES in CBC mode
# with PKCS#7 padding, under the test keys of document_test_support.h.
#   known_answer.xmls      DocumentKey 0123456789abcdeffedcba9876543210
#   known_answer_template  TemplateKey 00112233445566778899aabbccddeeff
# both with DocumentIV 1020304050607080.
set -eu
cd "$(dirname "$0")"
openssl enc -des-ede-cbc -K 0123456789abcdeffedcba9876543210 -iv 1020304050607080 \
  -in known_answer.xml -out known_answer.xmls
openssl enc -des-ede-cbc -K 00112233445566778899aabbccddeeff -iv 1020304050607080 \
  -in known_answer.xml -out known_answer_template
