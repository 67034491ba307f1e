// A library that holds none of libcurl's functions: what a broken or foreign libcurl looks like
// to the program, which loads it at its first download.
extern "C" int placewatch_not_curl() {
    return 0;
}
