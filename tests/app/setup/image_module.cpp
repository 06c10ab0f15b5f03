// A small module for the tests of loading a module from its image in memory.
extern "C" int korvel_image_module_answer()
{
    return 42;
}
