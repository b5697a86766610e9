// The libcurl handles of a connection. Only this folder's sources include it: no libcurl
// type reaches any other part of the program.
#pragma once

#include <curl/curl.h>

struct CURL_HANDLES {
    CURL* easy;
    CURLM* multi;
};
