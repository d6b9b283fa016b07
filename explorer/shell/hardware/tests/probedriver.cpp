// A stand-in I/O driver library for the hardware supervision's tests: the explorer loads a driver
// only to read its configuration text (getConfig), so this library exports that and nothing
// else. Built twice: "IoHwProbe.so" with meters of complexes and modules, and "IoHwNoConfig.so"
// (HW_PROBE_NO_CONFIG) whose getConfig answers null.
extern "C" __attribute__((visibility("default"))) const char* getConfig()
{
#ifdef HW_PROBE_NO_CONFIG
    return nullptr;
#else
    return R"(
complex : {
  alias = "Контроллер";
  options : {
    period_polling : { type = "string"; description = "Период опроса"; value = "1s"; };
    gidMeterPeriod : { type = "gid_parameter"; description = "Период опроса"; value = "NULL";
      settings : { typeParameter = "analog"; name = "Период опроса"; units = "мс"; precision = 1; }; };
    GIDMETERLOAD : { type = "gid_parameter"; value = "NULL"; };
    gidMeterPlain = "not a descriptor";
  };
};
module : {
  alias = "Модуль";
  options : {
    gidMeterPeriodRead : { type = "gid_parameter"; filter = "analog"; value = "NULL";
      settings : { typeParameter = "analog"; name = "Период получения данных"; units = "мсек"; precision = 0; }; };
    gidMeterDurationRead : { type = "gid_parameter"; filter = "analog"; value = "NULL";
      settings : { name = "Продолжительность получения данных"; }; };
  };
};
input : {
  alias = "Сигнал";
  options : { scale : { type = "real"; value = 1.0; }; };
};
)";
#endif
}
