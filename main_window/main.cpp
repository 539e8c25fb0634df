/*
 * Initializes the application, creates its forms, runs them, then destroys them.
 */
#include "main_window/startup.h"
#include "toolkit/application.h"

int main(int argc, char** argv) {
  Application->Initialize(argc, argv);
  CreateForms();
  Application->Run();
  Application->DestroyForms();
  return 0;
}
