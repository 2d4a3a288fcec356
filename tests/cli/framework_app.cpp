// A program that plays through a framework of its own (libframework.so.1,
// found through its run-path "$ORIGIN/lib"): the framework loads the plugin
// named as the first argument from its plugin folder; exits with its status.
extern "C" int frameworkRun(const char *wanted);

int main(int argc, char **argv)
{
    return argc > 1 ? frameworkRun(argv[1]) : 2;
}
