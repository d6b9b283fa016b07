// A stand-in I/O driver library for the input table's tests: the explorer loads a driver only to
// read its configuration text (getConfig). Built three times: "IoTablesTypes.so" declares its
// input data types and that it writes; "IoTablesBadTypes.so" (TABLES_PROBE_BAD_TYPES) lists a
// number among the types; "IoTablesBadWrite.so" (TABLES_PROBE_BAD_WRITE) gives write_available as
// a text.
extern "C" __attribute__((visibility("default"))) const char* getConfig()
{
#if defined(TABLES_PROBE_BAD_TYPES)
    return R"(input : { types_available = ( "WORD", 7, "REAL" ); write_available = true; };)";
#elif defined(TABLES_PROBE_BAD_WRITE)
    return R"(input : { types_available = ( "WORD" ); write_available = "yes"; };)";
#else
    return R"(input : { alias = "Сигнал"; types_available = ( "WORD", "S7:REAL", "STRING[12]" ); write_available = true; };)";
#endif
}
