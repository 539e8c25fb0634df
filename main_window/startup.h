// The program's start: the four windows, created in order.
#pragma once

// Creates Form1 (whose creation loads and sorts the data file), then Form2, Form3 and
// Form4, hidden. Application->Initialize must have run.
void CreateForms();
