// A library named as libcurl that holds none of its functions: what a broken or foreign libcurl
// on the library path looks like to the program, which loads it at its first download.
extern "C" int placewatch_not_curl() {
    return 0;
}
