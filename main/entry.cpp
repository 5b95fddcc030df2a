/*
 * Hands over to app::Main and returns its result as exit status.
 */
#include "main/main.hpp"

int main() { return app::Main(); }
