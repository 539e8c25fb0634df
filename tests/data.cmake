# Plant data: the record, the table and the data file, over real files in temporary folders.
rastliny_test(plant_record_test SOURCES plant_record_test.cpp LIBS rastliny_data)
rastliny_test(plant_table_test SOURCES plant_table_test.cpp LIBS rastliny_data)
rastliny_test(data_file_test SOURCES data_file_test.cpp LIBS rastliny_data)
rastliny_test(catalogue_lock_test SOURCES catalogue_lock_test.cpp LIBS rastliny_data)
