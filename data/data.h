// Data and resources: the data path preference file, the data file and its
// loader, the heap, and the model and object tables.
#pragma once

#include <cstdint>

#include "data/data_state.h"

namespace zdemo {

struct Demo;

// Makes a name from text, padding with blanks (tests and the script use it).
Object_Name Make_Name(const char* text);

// ---------------------------------------------------------------- data path

void Read_Data_Path(Demo& d);

// ---------------------------------------------------------------- data file

void Load_Data_File(Demo& d, const char* path);

// ---------------------------------------------------------------- heap

constexpr std::uint32_t Slot_Area_Bytes = 2800;
constexpr std::uint32_t Heap_Reserved_Bytes = 2816;  // the slot area and the free-region table
constexpr int Object_Slots = 100;
constexpr std::uint32_t Object_Slot_Bytes = 28;

void Heap_Init(Demo& d);
int Heap_Best_Fit(Demo& d, std::uint32_t n);
std::uint32_t Heap_Carve(Demo& d, int entry, std::uint32_t n);

// ---------------------------------------------------------------- tables

void Init_Object_Slots(Demo& d);
std::uint32_t Find_Free_Slot(Demo& d);
void Create_Object(Demo& d);
std::uint32_t Refer_Model(Demo& d, const Object_Name& name);
// Heap offset of the named object's Object_Record.
std::uint32_t Objreftable_Find_Object(Demo& d, const Object_Name& name);

// The palette record's two parts.
const std::uint8_t* Data_Palette(const Demo& d);
const std::uint8_t* Shade_Table(const Demo& d);

}  // namespace zdemo
