// A library that holds none of the functions the program looks up in what it loads: what a broken
// or foreign libcurl, or chart library, looks like to the program, which loads them on first use.
extern "C" int placewatch_not_curl() {
    return 0;
}
